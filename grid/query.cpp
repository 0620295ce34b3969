// The query runner: admission rule, :today and :max_rows, the column and row caps, the time limit.
#include "grid/query.h"

#include <re2/re2.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "base/text.h"
#include "base/utf8.h"
#include "grid/checked_builtins.h"
#include "grid/statement.h"

namespace hisabot::grid {

namespace {

using Clock = std::chrono::steady_clock;

// SQLite calls the progress handler every this many virtual machine steps.
constexpr int kProgressSteps = 1000;

std::string_view admissibleText(std::string_view sql) {
  sql = trimSpace(sql);
  while (!sql.empty() && (sql.back() == ';' || sql.back() == ' ' || sql.back() == '\n' || sql.back() == '\t')) {
    sql.remove_suffix(1);
  }
  return sql;
}

bool isSingleSelect(std::string_view sql) {
  static const RE2 selectOrWith(R"((?is)^\s*(select|with)\b)");
  return sql.find(';') == std::string_view::npos && RE2::PartialMatch(sql, selectOrWith);
}

// Stops a runaway statement: TallyPrime waits for the reply, so a query that
// never ends would freeze it. The progress handler catches a long run of steps,
// the watchdog's interrupt a single step that runs long.
class Deadline {
 public:
  Deadline(sqlite3* db, std::chrono::milliseconds limit) : db_(db), end_(Clock::now() + limit) {
    sqlite3_progress_handler(db_, kProgressSteps, &Deadline::passed, this);
    watchdog_ = std::thread([this] { watch(); });
  }
  ~Deadline() {
    {
      std::lock_guard lock(mutex_);
      done_ = true;
    }
    wake_.notify_all();
    watchdog_.join();
    sqlite3_progress_handler(db_, 0, nullptr, nullptr);
  }
  Deadline(const Deadline&) = delete;
  Deadline& operator=(const Deadline&) = delete;

  bool hit() const { return hit_; }
  const std::atomic<bool>& hitFlag() const { return hit_; }

 private:
  static int passed(void* self) {
    auto* d = static_cast<Deadline*>(self);
    if (Clock::now() >= d->end_) d->hit_ = true;
    return d->hit_ ? 1 : 0;
  }
  void watch() {
    std::unique_lock lock(mutex_);
    if (wake_.wait_until(lock, end_, [this] { return done_; })) return;
    hit_ = true;
    sqlite3_interrupt(db_);
  }
  sqlite3* db_;
  Clock::time_point end_;
  std::atomic<bool> hit_{false};
  std::mutex mutex_;
  std::condition_variable wake_;
  bool done_ = false;
  std::thread watchdog_;
};

// Every value draws its own size on `left`, text and blobs their bytes as well; a value
// longer than what is left is cut there.
Value columnValue(sqlite3_stmt* stmt, int col, size_t& left, bool& cut) {
  if (left < sizeof(Value)) {
    cut = true;
    return std::monostate{};
  }
  left -= sizeof(Value);
  switch (sqlite3_column_type(stmt, col)) {
    case SQLITE_INTEGER:
      return static_cast<int64_t>(sqlite3_column_int64(stmt, col));
    case SQLITE_FLOAT:
      return sqlite3_column_double(stmt, col);
    case SQLITE_TEXT: {
      auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, col));
      std::string_view whole(text ? text : "", static_cast<size_t>(sqlite3_column_bytes(stmt, col)));
      std::string_view kept = utf8Prefix(whole, left);
      cut = cut || kept.size() < whole.size();
      left -= kept.size();
      return std::string(kept);
    }
    case SQLITE_BLOB: {
      auto* bytes = static_cast<const char*>(sqlite3_column_blob(stmt, col));
      size_t size = static_cast<size_t>(sqlite3_column_bytes(stmt, col));
      cut = cut || size > left;
      size = std::min(size, left);
      left -= size;
      return Blob{std::string(bytes ? bytes : "", size)};
    }
    default:
      return std::monostate{};
  }
}

Err sqliteErr(sqlite3* db, const Deadline& deadline) {
  return errorf(deadline.hit() ? kQueryTooLong : sqlite3_errmsg(db));
}

}  // namespace

Res<QueryResult> runSQL(sqlite3* db, std::string_view sql, std::string_view today, int maxRows,
                        std::chrono::milliseconds timeLimit) {
  return runSQL(db, sql, QueryBinds{{":today", today}}, maxRows, timeLimit);
}

Res<QueryResult> runSQL(sqlite3* db, std::string_view sql, const QueryBinds& binds, int maxRows,
                        std::chrono::milliseconds timeLimit) {
  sql = admissibleText(sql);
  if (!isSingleSelect(sql)) return errorf(kNotSingleSelect);

  Deadline deadline(db, timeLimit);
  CheckedBuiltins checkedBuiltins(db, deadline.hitFlag());
  sqlite3_stmt* raw = nullptr;
  if (sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &raw, nullptr) != SQLITE_OK) {
    sqlite3_finalize(raw);
    return sqliteErr(db, deadline);
  }
  Statement stmt(raw);
  for (const auto& [name, value] : binds) {
    int index = sqlite3_bind_parameter_index(stmt.get(), std::string(name).c_str());
    if (index > 0) sqlite3_bind_text(stmt.get(), index, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT);
  }
  // A query that sorts many rows to show the first few may stop sorting there.
  if (int index = sqlite3_bind_parameter_index(stmt.get(), ":max_rows"); index > 0) {
    sqlite3_bind_int(stmt.get(), index, maxRows);
  }

  QueryResult result;
  int width = sqlite3_column_count(stmt.get());
  int kept = std::min(width, static_cast<int>(kMaxColumns));
  for (int c = 0; c < kept; ++c) {
    const char* name = sqlite3_column_name(stmt.get(), c);
    result.columns.emplace_back(name ? name : "");
  }
  size_t left = kMaxResultBytes;
  while (static_cast<int64_t>(result.rows.size()) < maxRows && !result.cutAtBytes) {
    if (left < static_cast<size_t>(kept) * sizeof(Value)) {  // not even a row of nulls fits
      result.cutAtBytes = true;
      break;
    }
    int rc = sqlite3_step(stmt.get());
    if (rc == SQLITE_DONE) break;
    if (rc != SQLITE_ROW) return sqliteErr(db, deadline);
    ValueRow& row = result.rows.emplace_back();
    for (int c = 0; c < kept; ++c) {
      row.push_back(result.cutAtBytes ? Value{} : columnValue(stmt.get(), c, left, result.cutAtBytes));
    }
  }
  return result;
}

}  // namespace hisabot::grid
