// TallyPrime's side of Hisabot: the add-on loaded and run over the sample company against a bridge.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/err.h"
#include "tools/company/company.h"
#include "tools/standin/screen.h"
#include "tools/standin/tally_xml.h"
#include "tools/standin/tdl_run.h"

namespace hisabot::standin {

struct TallyOptions {
  std::string bridge{};  // base address such as http://127.0.0.1:8765; empty keeps the add-on's own
  BodyStyle style{};
  // The machine date and Tally's current period, YYYY-MM-DD; empty for the local
  // date and the company's financial year. Any other text is a date Tally lacks.
  std::string today{};
  std::string from{}, to{};
  std::string addon{};  // the add-on's text; empty for the one the executable carries
  HostReadings host{};  // the readings of the host's doubtful points it plays
};

// The add-on as a version before change marks wrote it: /plan carries no AltVchId or AltMstId,
// so the bridge reads every dataset from Tally for every command.
std::string withoutMarks(std::string addonText);
std::string addonWithoutMarks();

// One POST of a command: its address, body size and time to the reply.
struct Exchanged {
  std::string url;
  std::string body;  // kept only when TallySide::keepBodies is set
  size_t bytes = 0;
  double seconds = 0;
  std::string error;  // why no reply arrived
};

// Posts a body to an address; the stand-in's HTTP client unless a test replaces it.
using Poster = std::function<Res<std::string>(const std::string& url, const std::string& body,
                                              const std::string& contentType)>;

class TallySide {
 public:
  // Loads the add-on; fails with the definition and line of what the stand-in cannot execute.
  static Res<std::unique_ptr<TallySide>> open(const company::Company& company, TallyOptions options);

  // AIB Main with the command typed into its box and accepted, then Esc: the result screen it displayed.
  Res<ResultScreen> ask(const std::string& command);
  // The ready-made menu item whose launcher passes `code` to AIB RunReady.
  Res<ResultScreen> runReady(const std::string& code);
  // The Check Setup menu item: its result screen, or the one-line message it shows when no bridge answers.
  Res<ResultScreen> checkSetup();
  // AIB Settings with the user's entries on its screens: the message boxes it showed.
  Res<std::vector<MessageBox>> settings(const std::vector<UserEntry>& entries);

  // A user's change in Tally between commands: every amount of the voucher numbered `number`
  // doubled, and the company's voucher change number raised. Fails when no voucher has that number.
  Err alterVoucher(const std::string& number);
  const company::Company& company() const { return company_; }

  // The codes the add-on's report menus pass to AIB RunReady, in menu order.
  std::vector<std::string> menuCodes() const;

  // Every POST of the last command, in order.
  const std::vector<Exchanged>& exchanged() const { return exchanged_; }
  bool keepBodies = false;
  Poster poster;

  // Walks one collection by itself; a bridge collection posts its request.
  Res<std::vector<Record>> walk(const std::string& collection);

  // Tally's current period, as the user left it.
  std::string periodFrom() const { return runner_->variable("SVFromDate").text; }
  std::string periodTo() const { return runner_->variable("SVToDate").text; }

 private:
  TallySide(const company::Company& company, Program program, TallyOptions options);
  Res<std::string> post(const std::string& url, const std::string& body);
  Res<ResultScreen> shownResult(Err err);
  // The launcher function of each menu item that runs a ready-made report, by code.
  std::vector<std::pair<std::string, std::string>> launchers() const;

  company::Company company_;  // the stand-in's own copy, which alterVoucher changes
  Program program_;
  TallyOptions options_;
  std::string baseUrl_;
  std::unique_ptr<Runner> runner_;
  std::vector<Exchanged> exchanged_;
};

}  // namespace hisabot::standin
