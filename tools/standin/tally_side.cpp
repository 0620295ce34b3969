// Playing TallyPrime: the user's menu choices and entries, the add-on's functions run, the screens read back.
#include "tools/standin/tally_side.h"

#include <algorithm>
#include <chrono>

#include "addon/addon.h"
#include "platform/platform.h"
#include "tools/standin/http_post.h"

namespace hisabot::standin {

// Plays the TallyPrime side for a driver: open checks the add-on's text form and loads it, and the
// constructor wires a Runner over the company whose posts go through post, which can redirect the
// add-on's base URL to another bridge and logs each exchange. ask, runReady, checkSetup, settings
// and walk each clear the exchange log, script the user's entries, call one add-on function and
// read back the shown grid, message boxes or records. launchers derives the ready-made report
// codes from the add-on's menus, and alterVoucher edits the company in place and tells the runner
// the books changed.
TallySide::TallySide(const company::Company& company, Program program, TallyOptions options)
    : company_(company), program_(std::move(program)), options_(std::move(options)) {
  poster = postTo;
  RunHooks hooks;
  hooks.post = [this](const std::string& url, const std::string& body) { return post(url, body); };
  hooks.style = options_.style;
  hooks.machineDate = options_.today.empty() ? platform::localDate() : options_.today;
  hooks.host = options_.host;
  runner_ = std::make_unique<Runner>(program_, company_, std::move(hooks));
  if (!options_.from.empty()) (void)runner_->setVariable("SVFromDate", company::Value::ofDate(options_.from));
  if (!options_.to.empty()) (void)runner_->setVariable("SVToDate", company::Value::ofDate(options_.to));
  auto base = runner_->evaluate("@@AIBBaseURL");
  baseUrl_ = base.ok() ? asText(base.value()) : "";
}

std::string withoutMarks(std::string text) {
  // Only the first occurrence of this exact text, with its leading comma and space, is removed;
  // text without it comes back unchanged.
  const std::string marks = ", AIB PqAltVch, AIB PqAltMst";
  size_t at = text.find(marks);
  if (at != std::string::npos) text.erase(at, marks.size());
  return text;
}

std::string addonWithoutMarks() { return withoutMarks(std::string(addon::addonText())); }

Res<std::unique_ptr<TallySide>> TallySide::open(const company::Company& company, TallyOptions options) {
  std::string_view text = options.addon.empty() ? addon::addonText() : std::string_view(options.addon);
  // The host's text-form rules are checked before parsing, so a CR LF or line-length refusal is
  // reported ahead of any loader error.
  if (Err form = textForm(options.host, text); !form.ok()) return form;
  auto program = Program::load(text);
  if (!program.ok()) return program.error();
  return std::unique_ptr<TallySide>(new TallySide(company, std::move(program.value()), std::move(options)));
}

Res<std::string> TallySide::post(const std::string& address, const std::string& body) {
  std::string url = address;
  // The rewrite needs a bridge option, a base URL evaluated at construction and an address that
  // starts with that base; only the prefix is replaced, so the path and query are kept.
  if (!options_.bridge.empty() && !baseUrl_.empty() && url.rfind(baseUrl_, 0) == 0) {
    url = options_.bridge + url.substr(baseUrl_.size());
  }
  std::string contentType = options_.style.utf16 ? "text/xml; charset=utf-16" : "text/xml; charset=utf-8";
  auto start = std::chrono::steady_clock::now();
  auto reply = poster(url, body, contentType);
  std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  // The body itself is logged only when keepBodies is set, but its size, the elapsed seconds and
  // the reply's error message are logged for every post.
  exchanged_.push_back({url, keepBodies ? body : "", body.size(), took.count(), reply.error().msg});
  return reply;
}

Err TallySide::alterVoucher(const std::string& number) {
  // Only the first voucher with the given number is altered.
  auto v = std::find_if(company_.vouchers.begin(), company_.vouchers.end(),
                        [&](const company::Voucher& x) { return x.number == number; });
  if (v == company_.vouchers.end()) return errorf("no voucher is numbered " + number);
  for (auto& e : v->entries) {
    e.amount *= 2;
    // Entry amounts, their bill allocations and item rates and amounts are all doubled together,
    // so the voucher stays internally consistent.
    for (auto& b : e.bills) b.amount *= 2;
  }
  for (auto& line : v->items) {
    line.rate *= 2;
    line.amount *= 2;
  }
  // Bills and stock are derived from the vouchers, so they are rebuilt after the edit.
  company_.bills = company_.billsFromAllocations();
  company_.stock = company_.stockThrough(company::kEndOfBooks);
  // Setting the voucher alteration id above both ids makes it the newest change the add-on can
  // see.
  company_.altVchId = std::max(company_.altVchId, company_.altMstId) + 1;
  runner_->companyChanged();
  return {};
}

std::vector<std::pair<std::string, std::string>> TallySide::launchers() const {
  std::vector<std::pair<std::string, std::string>> out;
  const Def* main = program_.find("Menu", "AIB Menu");
  if (!main) return out;
  // Only items of the form "name : Menu : submenu" count; any other item in AIB Menu is skipped.
  for (const Attr* item : main->all("ITEM")) {
    auto parts = splitColons(item->value);
    if (parts.size() != 3 || tdlKey(parts[1]) != "MENU") continue;
    const Def* menu = program_.find("Menu", parts[2]);
    if (!menu) continue;
    for (const Attr* entry : menu->all("ITEM")) {
      auto e = splitColons(entry->value);
      // A submenu item must be "name : Call : function" and name a function that has at least one
      // action.
      const Def* fn = e.size() == 3 && tdlKey(e[1]) == "CALL" ? program_.find("Function", e[2]) : nullptr;
      if (!fn || program_.actions(*fn).empty()) continue;
      const Action& first = program_.actions(*fn).front();
      const Attr* text = nullptr;
      // Locates the source attribute of the function's first action by its line number; the last
      // attribute on that line wins.
      for (const auto& a : fn->attrs) {
        if (a.line == first.line) text = &a;
      }
      auto call = splitColons(text->value);
      if (first.verb != "CALL" || call.size() != 3) continue;
      std::string code = call[2];
      // A quoted code has its surrounding quotes stripped, e.g. "S1" becomes S1.
      if (code.size() >= 2 && code.front() == '"') code = code.substr(1, code.size() - 2);
      out.emplace_back(code, fn->name);
    }
  }
  return out;
}

std::vector<std::string> TallySide::menuCodes() const {
  std::vector<std::string> codes;
  for (const auto& [code, fn] : launchers()) codes.push_back(code);
  return codes;
}

Res<ResultScreen> TallySide::shownResult(Err err) {
  // A failed call passes its error straight through.
  if (!err.ok()) return err;
  bool grid = false;
  ResultScreen s;
  for (const auto& line : runner_->shown) {
    if (tdlKey(line.line) == "AIBGRIDROW") {
      auto cells = line.cells;
      // Rows are padded to at least 10 cells so every column index has a cell.
      cells.resize(std::max<size_t>(cells.size(), 10));
      s.rows.push_back(std::move(cells));
    }
    grid = grid || tdlKey(line.line) == "AIBGRIDHEAD";
  }
  // A run that never showed the grid heading is refused even when it shows rows.
  if (!grid) return errorf("the add-on displayed no result grid");
  auto value = [&](const std::string& var) {
    auto it = runner_->shownVariables.find(tdlKey(var));
    // Variables are looked up by their TDL key; one never shown gives a default Value.
    return it == runner_->shownVariables.end() ? company::Value() : it->second;
  };
  auto text = [&](const std::string& var) { return asText(value(var)); };
  s.command = text("vAICmd");
  s.status = text("vAIStatus");
  s.title = text("vAITitle");
  s.message = text("vAIMsg");
  s.cols = static_cast<int>(value("vAICols").num);
  s.rowCount = text("vAIRowCount");
  for (int n = 1; n <= 10; ++n) {
    s.headings[static_cast<size_t>(n - 1)] = text("vAIH" + std::to_string(n));
    s.classes[static_cast<size_t>(n - 1)] = text("vAIA" + std::to_string(n));
  }
  return s;
}

Res<ResultScreen> TallySide::ask(const std::string& command) {
  exchanged_.clear();
  runner_->shown.clear();
  // The single scripted entry fills the AIB Ask screen with the command, after which AIB Main runs
  // the whole exchange.
  runner_->user = {UserEntry{"AIB Ask", true, {{"vAICmd", command}}}};
  Err err = runner_->call("AIB Main");
  // A successful run that displayed nothing is how an empty command shows; it is reported instead
  // of failing as a missing grid.
  if (err.ok() && runner_->shown.empty()) return errorf("an empty command does not reach the bridge");
  return shownResult(err);
}

Res<ResultScreen> TallySide::runReady(const std::string& code) {
  exchanged_.clear();
  runner_->shown.clear();
  for (const auto& [c, fn] : launchers()) {
    // The first launcher whose code matches is run.
    if (c == code) return shownResult(runner_->call(fn));
  }
  return errorf("no menu item runs the ready-made report " + code);
}

Res<ResultScreen> TallySide::checkSetup() {
  exchanged_.clear();
  runner_->shown.clear();
  runner_->messages.clear();
  Err err = runner_->call("AIB CheckSetup");
  // When the check shows no grid but raised message boxes, the last message becomes the error.
  if (err.ok() && runner_->shown.empty() && !runner_->messages.empty()) return errorf(runner_->messages.back().text);
  return shownResult(err);
}

Res<std::vector<MessageBox>> TallySide::settings(const std::vector<UserEntry>& entries) {
  exchanged_.clear();
  runner_->messages.clear();
  runner_->user.assign(entries.begin(), entries.end());
  Err err = runner_->call("AIB Settings");
  if (!err.ok()) return err;
  // Each entry is consumed when its screen opens, so any entry still left names a screen that
  // never opened.
  if (!runner_->user.empty()) return errorf("the screen " + runner_->user.front().report + " never opened");
  return runner_->messages;
}

Res<std::vector<Record>> TallySide::walk(const std::string& collection) {
  exchanged_.clear();
  auto objects = runner_->walk(collection);
  if (!objects.ok()) return objects.error();
  // The walked objects are copied out as Records.
  return std::vector<Record>(objects.value().begin(), objects.value().end());
}

}  // namespace hisabot::standin
