// AIB Process step by step: clear, plan, period switch, dataset sends, restore, run; then the grid.
#include "tools/standin/tally_side.h"

#include <chrono>

#include "addon/addon.h"
#include "bridge/utf8.h"
#include "intake/text_util.h"
#include "platform/platform.h"
#include "tools/standin/company_view.h"
#include "tools/standin/http_post.h"

namespace standin {
namespace {

constexpr const char* kNotRunning =
    "The Hisabot bridge is not running. Restart the computer or run Hisabot-Setup.exe again.";
constexpr const char* kNoRunReply = "No reply from the bridge while running the report.";
constexpr size_t kCommandLimit = 250;

// The dataset sends of AIB Process, in its fixed order, with the flag each one waits for.
const std::vector<std::pair<std::string, std::string>>& sends() {
  static const std::vector<std::pair<std::string, std::string>> list{
      {"vainGrp", "AIB SendGrp"}, {"vainLed", "AIB SendLed"}, {"vainStk", "AIB SendStk"},
      {"vainVch", "AIB SendVch"}, {"vainInv", "AIB SendInv"}, {"vainBil", "AIB SendBil"},
  };
  return list;
}

std::string replaceAll(std::string s, const std::string& from, const std::string& to) {
  for (size_t pos = s.find(from); pos != std::string::npos; pos = s.find(from, pos + to.size())) {
    s.replace(pos, from.size(), to);
  }
  return s;
}

// The command box takes at most 250 characters.
std::string boxed(const std::string& command) {
  size_t pos = 0;
  for (size_t chars = 0; pos < command.size() && chars < kCommandLimit; ++chars) pos += decodeRune(command, pos).width;
  return command.substr(0, pos);
}

}  // namespace

TallySide::TallySide(const company::Company& company, AddonDefs defs, TallyOptions options)
    : company_(&company), defs_(std::move(defs)), options_(std::move(options)) {
  poster = postTo;
  vars_.texts["svcurrentcompany"] = company.name;
  vars_.dates["machinedate"] = options_.today.empty() ? platform::localDate() : options_.today;
  vars_.dates["svfromdate"] = options_.from.empty() ? company.from : options_.from;
  vars_.dates["svtodate"] = options_.to.empty() ? company.to : options_.to;
}

Res<std::unique_ptr<TallySide>> TallySide::open(const company::Company& company, TallyOptions options) {
  auto defs = AddonDefs::read(addonText());
  if (!defs.ok()) return {{}, defs.err};
  for (const char* c : {"AIB Plan", "AIB Run", "AIB Rows", "AIB SendGrp", "AIB SendLed", "AIB SendStk",
                        "AIB SendVch", "AIB SendInv", "AIB SendBil"}) {
    if (auto ex = defs.val.exchange(c); !ex.ok()) return {{}, ex.err};
  }
  return {std::unique_ptr<TallySide>(new TallySide(company, std::move(defs.val), std::move(options))), {}};
}

std::vector<std::string> TallySide::menuCodes() const {
  std::vector<std::string> codes;
  std::string_view text = addonText();
  const std::string_view call = "Call : AIB RunReady : \"";
  for (size_t pos = text.find(call); pos != std::string_view::npos; pos = text.find(call, pos)) {
    pos += call.size();
    codes.emplace_back(text.substr(pos, text.find('"', pos) - pos));
  }
  return codes;
}

std::string TallySide::text(const std::string& var) const {
  auto it = vars_.texts.find(lowerAscii(var));
  return it == vars_.texts.end() ? "" : it->second;
}

Res<std::vector<Record>> TallySide::walk(const std::string& collection) {
  auto ex = defs_.exchange(collection);
  if (!ex.ok()) return {{}, ex.err};
  const datasetRows* rows = nullptr;
  for (const auto& line : ex.val.lines) {
    if (line.repeatOver.empty()) continue;
    auto key = std::make_pair(vars_.dates["svfromdate"], vars_.dates["svtodate"]);
    auto it = views_.find(key);
    if (it == views_.end()) it = views_.emplace(key, periodRows(*company_, key.first, key.second)).first;
    rows = &it->second;
  }
  auto body = exportBody(ex.val, defs_, {vars_, rows}, options_.style);
  if (!body.ok()) return {{}, body.err};
  auto url = evalTdl(ex.val.urlFormula, vars_, defs_);
  if (!url.ok()) return {{}, wrapErr(collection + ": ", url.err)};
  if (!options_.bridge.empty()) {
    auto base = evalTdl("@@AIBBaseURL", vars_, defs_);
    if (base.ok() && url.val.rfind(base.val, 0) == 0) url.val = options_.bridge + url.val.substr(base.val.size());
  }
  std::string contentType = options_.style.utf16 ? "text/xml; charset=utf-16" : "text/xml; charset=utf-8";
  auto start = std::chrono::steady_clock::now();
  auto reply = poster(url.val, body.val, contentType);
  std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  exchanged_.push_back({url.val, keepBodies ? body.val : "", body.val.size(), took.count(), reply.err.msg});
  // Without a reply Tally reads no element and the variables keep their values.
  if (!reply.ok()) return {{}, {}};
  return {replyRecords(reply.val, ex.val.record), {}};
}

void TallySide::readResult(const Record& meta) {
  auto get = [&](const std::string& k) {
    auto it = meta.find(k);
    return it == meta.end() ? std::string() : it->second;
  };
  vars_.texts["vaistatus"] = get("STATUS");
  vars_.texts["vaimsg"] = get("MSG");
  vars_.texts["vaititle"] = get("TITLE");
  vars_.texts["vaicols"] = get("COLS");
  vars_.texts["vairowcount"] = get("ROWCOUNT");
  for (int n = 1; n <= 10; ++n) {
    vars_.texts["vaih" + std::to_string(n)] = get("H" + std::to_string(n));
    vars_.texts["vaia" + std::to_string(n)] = get("A" + std::to_string(n));
  }
}

void TallySide::sendDatasets() {
  for (const auto& [flag, collection] : sends()) {
    if (text(flag) != "Y") continue;
    // A failed send does not stop the command: the reply's STATUS is read and not looked at.
    auto records = walk(collection);
    for (const auto& r : records.val) vars_.texts["vainext"] = r.count("STATUS") ? r.at("STATUS") : "";
  }
}

Err TallySide::process() {
  exchanged_.clear();
  readResult({{"STATUS", "ERR"}, {"MSG", kNotRunning}, {"COLS", "1"}, {"H1", "Result"}, {"A1", "F"}});
  for (int n = 2; n <= 10; ++n) vars_.texts["vaia" + std::to_string(n)] = "S";
  for (const auto& [flag, collection] : sends()) vars_.texts[lowerAscii(flag)] = "N";
  for (const char* end : {"from", "to"}) {
    auto shown = evalTdl(std::string("$$String:##SV") + end + "Date", vars_, defs_);
    vars_.texts[std::string("vaip") + end] = replaceAll(shown.val, " ", "-");
  }

  auto plan = walk("AIB Plan");
  if (!plan.ok()) return plan.err;
  for (const auto& p : plan.val) {
    auto get = [&](const char* k) { return p.count(k) ? p.at(k) : std::string(); };
    vars_.texts["vaistatus"] = get("STATUS");
    vars_.texts["vaimsg"] = get("MSG");
    vars_.texts["vaifrom"] = get("FROM");
    vars_.texts["vaito"] = get("TO");
    for (const char* f : {"LED", "GRP", "STK", "VCH", "INV", "BIL"}) {
      vars_.texts[lowerAscii(std::string("vain") + f)] = get((std::string("N") + f).c_str());
    }
  }
  if (text("vAIStatus") != "OK") return {};

  std::string savedFrom = vars_.dates["svfromdate"], savedTo = vars_.dates["svtodate"];
  if (!text("vAIFrom").empty()) {
    std::string from = dateFromTally(text("vAIFrom")), to = dateFromTally(text("vAITo"));
    if (from.empty() || to.empty()) {
      return errorf("Tally cannot read the plan's period " + text("vAIFrom") + " to " + text("vAITo"));
    }
    vars_.dates["svfromdate"] = from;
    vars_.dates["svtodate"] = to;
  }
  sendDatasets();
  vars_.dates["svfromdate"] = savedFrom;
  vars_.dates["svtodate"] = savedTo;

  vars_.texts["vaistatus"] = "ERR";
  vars_.texts["vaimsg"] = kNoRunReply;
  auto run = walk("AIB Run");
  if (!run.ok()) return run.err;
  for (const auto& meta : run.val) readResult(meta);
  return {};
}

Res<ResultScreen> TallySide::ask(const std::string& command) {
  if (command.empty()) return {{}, errorf("an empty command does not reach the bridge")};
  vars_.texts["vaicmd"] = boxed(command);
  if (Err e = process(); !e.ok()) return {{}, e};
  auto rows = walk("AIB Rows");
  if (!rows.ok()) return {{}, rows.err};
  ResultScreen s;
  s.command = text("vAICmd");
  s.status = text("vAIStatus");
  s.title = text("vAITitle");
  s.message = text("vAIMsg");
  s.cols = std::atoi(text("vAICols").c_str());
  s.rowCount = text("vAIRowCount");
  for (int n = 1; n <= 10; ++n) {
    s.headings[static_cast<size_t>(n - 1)] = text("vAIH" + std::to_string(n));
    s.classes[static_cast<size_t>(n - 1)] = text("vAIA" + std::to_string(n));
  }
  for (const auto& r : rows.val) {
    std::vector<std::string> cells;
    for (int n = 1; n <= 10; ++n) cells.push_back(r.count("C" + std::to_string(n)) ? r.at("C" + std::to_string(n)) : "");
    s.rows.push_back(std::move(cells));
  }
  return {std::move(s), {}};
}

Res<ResultScreen> TallySide::runReady(const std::string& code) {
  auto screen = ask("rpt-" + code);
  if (screen.ok()) screen.val.command = "Ready-made report";
  return screen;
}

}  // namespace standin
