// /data collects the rows Tally posts; /run builds the snapshot, runs the plan and answers with the grid.
#include <algorithm>
#include <limits>
#include <variant>

#include "ask/endpoints.h"
#include "ask/envelopes.h"
#include "ask/state.h"
#include "base/text.h"
#include "base/utf8.h"
#include "grid/format.h"
#include "grid/query.h"
#include "grid/totals.h"
#include "intake/body.h"
#include "intake/snapshot.h"
#include "intake/values.h"
#include "planner/messages.h"
#include "planner/execution.h"

namespace hisabot::ask {

namespace {

// A value in the log's sample line; one huge value must not grow log.txt by its size on every post.
constexpr size_t kMaxSampleChars = 200;

const std::vector<std::string> kResultColumn = {"Result"};
const std::vector<std::string> kFillClass = {"F"};

std::string failed(AskState& state, uint64_t plan, const std::string& title, const std::string& message) {
  return setResult(state, plan, "ERR", title, message, kResultColumn, kFillClass, {});
}

// A sample row for the log: map[TAG:value ...], tags sorted.
std::string rowText(const intake::Rows& rows) {
  std::vector<std::string_view> tags;
  for (std::string_view tag : rows.dataset().tags) {
    if (rows[0].has(tag)) tags.push_back(tag);
  }
  std::sort(tags.begin(), tags.end());
  std::string out = "map[";
  for (size_t i = 0; i < tags.size(); ++i) {
    out += (i ? " " : "") + std::string(tags[i]) + ":" + shortened(rows[0][tags[i]], kMaxSampleChars);
  }
  return out + "]";
}

// The rows one /run loads: the body's own, then every received dataset after
// them, read where they lie; holding them keeps them alive past a new /plan.
struct RunRows {
  intake::datasetRows own;
  HeldRows received;
  std::optional<BooksMarks> marks;  // the books the received rows are of, when the add-on named them
  intake::RowParts parts;

  size_t count(const std::string& name) const {
    size_t n = 0;
    auto it = parts.find(name);
    if (it != parts.end()) {
      for (const intake::Rows* rows : it->second) n += rows->size();
    }
    return n;
  }
};

void gatherRows(AskState& state, intake::datasetRows own, RunRows& out) {
  out.own = std::move(own);
  {
    MutexLock lock(state.mutex);
    out.received = state.received;
    out.marks = state.pendingMarks;
  }
  out.parts = partsOf(out.own);
  for (const auto& [name, rows] : out.received) out.parts[name].push_back(rows.get());
}

std::string countsText(const RunRows& rows) {
  std::vector<std::string> items;
  for (const auto& [name, parts] : rows.parts) items.push_back(name + "=" + std::to_string(rows.count(name)));
  std::sort(items.begin(), items.end());
  std::string out;
  for (size_t i = 0; i < items.size(); ++i) out += (i ? ", " : "") + items[i];
  return out;
}

void appendNote(std::string& message, const std::string& note) {
  message = std::string(trimAsciiSpace(message + note));
}

// A period wholly before the books or after their last entry has no entries
// to show, which the user should hear in those words.
std::string outsideBooksNote(const planner::Plan& p) {
  if (!p.outsideBooks()) return "";
  return planner::say(planner::commandLang(p.cmd), "outside_books",
                      {intake::tallyDate(p.From), intake::tallyDate(p.To), intake::tallyDate(p.booksFrom),
                       intake::tallyDate(p.lastEntry)});
}

std::string noRowsNote(const planner::Plan& p, const RunRows& rows) {
  std::string outside = outsideBooksNote(p);
  if (!outside.empty()) return "  " + outside;
  std::string missing;
  for (const std::string& name : p.Need) {
    if (rows.count(name) > 0) continue;
    missing += (missing.empty() ? "" : ", ") + name;
  }
  return missing.empty() ? "" : "  " + planner::say(planner::commandLang(p.cmd), "no_rows_sent", {missing});
}

std::string titleLine(const planner::Plan& p) {
  std::string period = p.asOnTitle ? "as on " + intake::tallyDate(p.To)
                                    : intake::tallyDate(p.shownFrom.empty() ? p.From : p.shownFrom) + " to " +
                                          intake::tallyDate(p.To);
  std::string line = (p.Title.empty() ? "Report" : p.Title) + "   [" + period + "]";
  if (!p.via.empty()) line += "   (" + p.via + ")";
  return line;
}

std::string answer(AskState& state, uint64_t plan, const planner::Plan& p) {
  remember(state, p);
  std::string text = p.Answer.empty() ? planner::say(planner::commandLang(p.cmd), "ai_no_answer") : p.Answer;
  return setResult(state, plan, "OK", p.Title, "", {"Answer"}, kFillClass, grid::textRows(text));
}

std::string namesText(const intake::datasetRows& rows) {
  std::string out;
  for (const auto& [name, list] : rows) out += (out.empty() ? "" : ", ") + name;
  return out;
}

// Keeps a fault for the following /run, and the received rows of the faulty datasets go.
std::string refuseRows(AskState& state, const Query& query, const intake::datasetRows& part, BodyEnd end) {
  std::string what = part.empty() ? "data" : namesText(part) + " data";
  std::string message = (end == BodyEnd::overLimit ? "Tally sent more " + what + " than the bridge can take at once."
                                                    : "The " + what + " from Tally stopped before its end.") +
                        " Please choose a shorter period and try again.";
  bool current;
  {
    MutexLock lock(state.mutex);
    current = forCurrentPlan(state, query);
    if (current) {
      for (const auto& [name, rows] : part) state.received.erase(name);
      state.dataFault = message;
    }
  }
  state.services.log().line("  ! " + message);
  return current ? errResult(state, message) : failureMeta(message);
}

Res<std::vector<std::string>> namesIn(sqlite3* db, std::string_view sql) {
  auto result = grid::runSQL(db, sql, "", std::numeric_limits<int>::max());
  if (!result.ok()) return result.error();
  std::vector<std::string> names;
  for (const grid::ValueRow& row : result.value().rows) {
    if (const auto* name = std::get_if<std::string>(&row.front())) names.push_back(*name);
  }
  return names;
}

Res<planner::CompanyNames> companyNames(sqlite3* db) {
  auto ledgers = namesIn(db, "SELECT DISTINCT name FROM ledgers ORDER BY name");
  if (!ledgers.ok()) return ledgers.error();
  auto items = namesIn(db, "SELECT DISTINCT name FROM stock_items ORDER BY name");
  if (!items.ok()) return items.error();
  return planner::CompanyNames{std::move(ledgers).value(), std::move(items).value()};
}

// Rows of known books that the /run body added nothing to may meet again in the next run.
bool keepable(const RunRows& rows) { return rows.marks && rows.own.empty() && !rows.received.empty(); }

// The snapshot kept from a run on the same rows; else one made from the run's that shares the most
// rows with these, which stays kept; else a fresh one.
Res<intake::Snapshot> snapshotOf(AskState& state, const RunRows& rows) {
  if (!keepable(rows)) return intake::buildDB(rows.parts);
  auto kept = state.cache.takeSnapshot(*rows.marks, rows.received);
  if (!kept) return intake::buildDB(rows.parts);
  if (kept->rows == rows.received) {
    state.services.log().line("  snapshot of the last run reused");
    return std::move(kept->snapshot);
  }
  auto made = intake::buildDB(rows.parts, kept->snapshot, partsOf(kept->rows));
  state.cache.keepSnapshot(*rows.marks, std::move(kept->rows), std::move(kept->snapshot));
  return made;
}

// The executor's side of a run: queries on this snapshot, capped at the configured rows.
planner::Runner runnerOn(sqlite3* db, int cap) {
  return {[db, cap](std::string_view sql, const grid::QueryBinds& binds, std::chrono::milliseconds timeLimit) {
            return grid::runSQL(db, sql, binds, cap, timeLimit);
          },
          [db] { return companyNames(db); }};
}

// A repaired query or the report that stood in for it stays with the pending plan, for /rows and
// a run again of the same command.
void publish(AskState& state, const std::shared_ptr<planner::Plan>& pending, const planner::Plan& p,
             const planner::Execution& run) {
  if (!run.repaired && !run.fellBack) return;
  MutexLock lock(state.mutex);
  if (run.repaired) pending->SQL = p.SQL;
  if (run.fellBack) {
    pending->Title = p.Title;
    pending->Message = p.Message;
    pending->via = p.via;
  }
}

std::string queryAndAnswer(AskState& state, uint64_t plan, planner::Plan p, const std::shared_ptr<planner::Plan>& pending,
                           const RunRows& rows, sqlite3* db) {
  int cap = state.services.config().get().MaxRows;
  planner::Execution run = planner::execute(state.services, p, runnerOn(db, cap));
  if (!run.result) return answer(state, plan, p);
  publish(state, pending, p, run);
  if (!run.result->ok()) {
    // SQLite's complaint quotes the query; it stays in log.txt.
    state.services.log().line("  ! Query fail: " + run.result->error().msg);
    return failed(state, plan, p.Title,
                  planner::say(planner::commandLang(p.cmd), p.msgs.empty() ? "report_failed" : "ai_query_no_report"));
  }

  grid::QueryResult& result = run.result->value();
  const bool capped = result.rows.size() >= static_cast<size_t>(cap);
  grid::appendTotal(result, p.totals, capped || result.cutAtBytes);
  grid::FormattedGrid grid = formatGrid(result.columns, result.rows);
  std::vector<std::string> columns = result.columns;
  grid::dropEmptyColumns(columns, grid);
  bool cut = fitRowsEnvelope(grid.cells) || result.cutAtBytes;
  grid::FittedLayout fitted = grid::fitLayout(columns, grid);
  std::string message = p.Message;
  if (!fitted.leftOut.empty()) appendNote(message, "  " + planner::say(planner::commandLang(p.cmd), "columns_left_out", {planner::joined(fitted.leftOut)}));
  if (result.rows.empty()) appendNote(message, noRowsNote(p, rows));
  const planner::Lang lang = planner::commandLang(p.cmd);
  if (capped) appendNote(message, "  " + planner::say(lang, "rows_capped", {std::to_string(cap)}));
  if (cut) appendNote(message, "  " + planner::say(lang, "rows_cut", {std::to_string(grid.cells.size())}));
  if (!result.rows.empty() && !run.fellBack) remember(state, p);
  state.services.log().line("  result: " + std::to_string(grid.cells.size()) + " rows, " + std::to_string(columns.size()) +
          " columns");
  return setResult(state, plan, "OK", titleLine(p), message, columns, fitted.classes, std::move(grid.cells));
}

std::string runQuery(AskState& state, uint64_t plan, planner::Plan p, const std::shared_ptr<planner::Plan>& pending,
                     intake::datasetRows own) {
  RunRows rows;
  gatherRows(state, std::move(own), rows);
  state.services.log().line("  data received: " + countsText(rows));
  auto snapshot = snapshotOf(state, rows);
  if (!snapshot.ok()) {
    state.services.log().line("  ! the snapshot could not be built: " + snapshot.error().msg);
    return failed(state, plan, "", "Could not load the data: " + snapshot.error().msg);
  }
  std::string reply = queryAndAnswer(state, plan, std::move(p), pending, rows, snapshot.value().db());
  if (keepable(rows)) state.cache.keepSnapshot(*rows.marks, rows.received, std::move(snapshot).value());
  return reply;
}

bool isCurrent(AskState& state, const Query& query) {
  MutexLock lock(state.mutex);
  return forCurrentPlan(state, query);
}

bool noPlanYet(AskState& state) {
  MutexLock lock(state.mutex);
  return state.currentPlan == 0;
}

std::string otherCommandData(runtime::Log& log) {
  log.line("  ! data of an earlier command: " + std::string(kAnotherCommand));
  return resultXML("ERR", kAnotherCommand, "N");
}

// The grid of the command that took over stays what /rows shows.
std::string otherCommandRun(runtime::Log& log) {
  log.line("  ! run of an earlier command: " + std::string(kAnotherCommand));
  return failureMeta(kAnotherCommand);
}

// A body held whole, as one chunk.
intake::BodyDecoder decoderOf(const std::string& body) {
  intake::BodyDecoder decoder(body.size());
  decoder.feed(body);
  return decoder;
}

// The body's rows, or the refusal of a body that did not arrive whole.
std::variant<intake::datasetRows, std::string> wholeRows(AskState& state, const Query& query, intake::BodyDecoder& body,
                                                         BodyEnd end) {
  const bool inside = body.endsInsideElement();
  intake::datasetRows rows = body.finish();
  if (end == BodyEnd::whole && ((!rows.empty() && inside) || !body.closesEveryElement())) end = BodyEnd::broken;
  for (const auto& [name, list] : rows) {
    if (!list.complete()) end = BodyEnd::overLimit;
  }
  if (end != BodyEnd::whole) return refuseRows(state, query, rows, end);
  return rows;
}

class DecodingSink : public BodySink {
 public:
  using Receive = std::string (*)(AskState&, intake::BodyDecoder&, BodyEnd, const Query&);
  DecodingSink(AskState& state, size_t announcedBytes, Receive receive)
      : state_(state), decoder_(announcedBytes), receive_(receive) {}
  void take(std::string_view chunk) override { decoder_.feed(chunk); }
  std::string finish(BodyEnd end, const Query& query) override { return receive_(state_, decoder_, end, query); }

 private:
  AskState& state_;
  intake::BodyDecoder decoder_;
  Receive receive_;
};

// A host whose voucher collection ignores the period sends every year's vouchers; a report must sum only
// the plan's. The add-on filters them itself, so a count here points at the host or the add-on.
size_t dropOutsidePeriod(intake::datasetRows& rows, const std::string& from, const std::string& to) {
  size_t dropped = 0;
  if (from.empty() || to.empty()) return dropped;
  for (auto& [name, list] : rows) {
    if (!isDated(name)) continue;
    intake::Rows kept = rowsWithin(name, list, from, to);
    dropped += list.size() - kept.size();
    list = std::move(kept);
  }
  return dropped;
}

// Keeps what arrived for the next commands on the same period while the books stay as they are.
void keepInCache(AskState& state, const std::optional<BooksMarks>& marks, const std::string& from,
                 const std::string& to, const HeldRows& posted, size_t bytes) {
  if (!marks || from.empty() || to.empty()) return;
  const std::string readAt = state.services.clock().timestamp().substr(11, 5);
  const size_t limit = static_cast<size_t>(state.services.config().get().CacheMB) << 20;
  for (const auto& [name, rows] : posted) state.cache.store(*marks, from, to, name, rows, bytes, readAt, limit);
}

}  // namespace

std::unique_ptr<BodySink> dataSink(AskState& state, size_t announcedBytes) {
  return std::make_unique<DecodingSink>(state, announcedBytes, receiveData);
}

std::unique_ptr<BodySink> runSink(AskState& state, size_t announcedBytes) {
  return std::make_unique<DecodingSink>(state, announcedBytes, receiveRun);
}

std::string handleData(AskState& state, const std::string& body, const Query& query) {
  intake::BodyDecoder decoder = decoderOf(body);
  return receiveData(state, decoder, BodyEnd::whole, query);
}

std::string receiveData(AskState& state, intake::BodyDecoder& body, BodyEnd end, const Query& query) {
  const size_t bytes = body.size();
  if (!isCurrent(state, query)) return otherCommandData(state.services.log());
  auto decoded = wholeRows(state, query, body, end);
  if (auto* refusal = std::get_if<std::string>(&decoded)) return *refusal;
  intake::datasetRows& rows = std::get<intake::datasetRows>(decoded);
  std::string from, to;
  std::optional<BooksMarks> marks;
  {
    MutexLock lock(state.mutex);
    if (state.pendingPlan) std::tie(from, to) = std::pair{state.pendingPlan->From, state.pendingPlan->To};
    marks = state.pendingMarks;
  }
  if (size_t dropped = dropOutsidePeriod(rows, from, to)) {
    state.services.log().line("  ! dropped " + std::to_string(dropped) + " voucher rows outside the plan's period " + from + ".." + to);
  }
  HeldRows posted;
  size_t total = 0;
  for (auto& [name, list] : rows) {
    total += list.size();
    posted[name] = std::make_shared<const intake::Rows>(std::move(list));
  }
  bool current;
  {
    MutexLock lock(state.mutex);
    current = forCurrentPlan(state, query);  // a /plan may have started while the body arrived
    if (current) {
      for (const auto& [name, rows] : posted) state.received[name] = rows;
    }
  }
  if (!current) return otherCommandData(state.services.log());
  keepInCache(state, marks, from, to, posted, bytes);
  state.services.log().line("  dataset received: " + std::to_string(total) + " rows (" + std::to_string(bytes) + " bytes)");
  for (const auto& [name, rows] : posted) {
    if (!rows->empty()) state.services.log().line("    sample " + name + ": " + rowText(*rows));
  }
  return resultXML("OK", "", "N");
}

std::string handleRun(AskState& state, const std::string& body, const Query& query) {
  intake::BodyDecoder decoder = decoderOf(body);
  return receiveRun(state, decoder, BodyEnd::whole, query);
}

std::string receiveRun(AskState& state, intake::BodyDecoder& body, BodyEnd end, const Query& query) {
  if (noPlanYet(state)) return failed(state, 0, "", "No pending request found. Please enter the command again.");
  if (!isCurrent(state, query)) return otherCommandRun(state.services.log());
  auto decoded = wholeRows(state, query, body, end);
  if (auto* refusal = std::get_if<std::string>(&decoded)) return *refusal;
  std::shared_ptr<planner::Plan> pending;
  planner::Plan p;
  uint64_t plan = 0;
  std::string fault;
  {
    MutexLock lock(state.mutex);
    if (forCurrentPlan(state, query)) {
      plan = state.currentPlan;
      pending = state.pendingPlan;
      if (pending) p = *pending;  // a consistent copy: later repairs and fallbacks write back under the lock
      fault = state.dataFault;
    }
  }
  if (plan == 0) return otherCommandRun(state.services.log());
  if (!pending) return otherCommandRun(state.services.log());  // the number of a /plan still planning, never given out
  if (p.SQL.empty()) return answer(state, plan, p);
  if (!fault.empty()) return failed(state, plan, "", fault);
  return runQuery(state, plan, std::move(p), pending, std::move(std::get<intake::datasetRows>(decoded)));
}

}  // namespace hisabot::ask
