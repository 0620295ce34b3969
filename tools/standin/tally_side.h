// TallyPrime's side of a command: the add-on's AIB Process and result screen, played against a bridge.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/err.h"
#include "tools/company/company.h"
#include "tools/standin/addon_defs.h"
#include "tools/standin/screen.h"
#include "tools/standin/tally_xml.h"

namespace standin {

struct TallyOptions {
  std::string bridge{};  // base address such as http://127.0.0.1:8765; empty keeps the add-on's own
  BodyStyle style{};
  // The machine date and Tally's current period, YYYY-MM-DD; empty for the local
  // date and the company's financial year. Any other text is a date Tally lacks.
  std::string today{};
  std::string from{}, to{};
};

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
  // Reads the add-on's definitions; fails when a bridge exchange is incomplete.
  static Res<std::unique_ptr<TallySide>> open(const company::Company& company, TallyOptions options);

  // AIB Process for one command, then the result screen with the rows /rows returns.
  // Fails only when the bridge sends something Tally could not use (a period it cannot read).
  Res<ResultScreen> ask(const std::string& command);
  // A ready-made menu item: the command "rpt-" + code, shown as "Ready-made report".
  Res<ResultScreen> runReady(const std::string& code);

  // The codes the add-on's report menus pass to AIB RunReady, in menu order.
  std::vector<std::string> menuCodes() const;

  // Every POST of the last command, in order.
  const std::vector<Exchanged>& exchanged() const { return exchanged_; }
  bool keepBodies = false;
  Poster poster;

  // Walk Collection: posts the collection's report and reads the records of its
  // object path; no records when the bridge does not answer.
  Res<std::vector<Record>> walk(const std::string& collection);

  // Tally's current period, as the user left it.
  const std::string& periodFrom() const { return vars_.dates.at("svfromdate"); }
  const std::string& periodTo() const { return vars_.dates.at("svtodate"); }

 private:
  TallySide(const company::Company& company, AddonDefs defs, TallyOptions options);

  Err process();
  void sendDatasets();
  void readResult(const Record& meta);
  std::string text(const std::string& var) const;

  const company::Company* company_;
  AddonDefs defs_;
  TallyOptions options_;
  TallyVars vars_;
  std::map<std::pair<std::string, std::string>, datasetRows> views_;  // period -> exports
  std::vector<Exchanged> exchanged_;
};

}  // namespace standin
