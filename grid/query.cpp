// The query runner: admission rule, :today, the column and row caps, the time limit.
#include "grid/query.h"

#include <re2/re2.h>
#include <sqlite3.h>

#include <algorithm>
#include <memory>

#include "intake/text_util.h"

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
// never ends would freeze it.
class Deadline {
 public:
  Deadline(sqlite3* db, std::chrono::milliseconds limit) : db_(db), end_(Clock::now() + limit) {
    sqlite3_progress_handler(db_, kProgressSteps, &Deadline::passed, this);
  }
  ~Deadline() { sqlite3_progress_handler(db_, 0, nullptr, nullptr); }
  Deadline(const Deadline&) = delete;
  Deadline& operator=(const Deadline&) = delete;

  bool hit() const { return hit_; }

 private:
  static int passed(void* self) {
    auto* d = static_cast<Deadline*>(self);
    d->hit_ = Clock::now() >= d->end_;
    return d->hit_ ? 1 : 0;
  }
  sqlite3* db_;
  Clock::time_point end_;
  bool hit_ = false;
};

struct StatementFinalizer {
  void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using Statement = std::unique_ptr<sqlite3_stmt, StatementFinalizer>;

Value columnValue(sqlite3_stmt* stmt, int col) {
  switch (sqlite3_column_type(stmt, col)) {
    case SQLITE_INTEGER:
      return static_cast<int64_t>(sqlite3_column_int64(stmt, col));
    case SQLITE_FLOAT:
      return sqlite3_column_double(stmt, col);
    case SQLITE_TEXT: {
      auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, col));
      return std::string(text ? text : "", static_cast<size_t>(sqlite3_column_bytes(stmt, col)));
    }
    case SQLITE_BLOB: {
      auto* bytes = static_cast<const char*>(sqlite3_column_blob(stmt, col));
      return Blob{std::string(bytes ? bytes : "", static_cast<size_t>(sqlite3_column_bytes(stmt, col)))};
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
  sql = admissibleText(sql);
  if (!isSingleSelect(sql)) return {{}, errorf(kNotSingleSelect)};

  Deadline deadline(db, timeLimit);
  sqlite3_stmt* raw = nullptr;
  if (sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &raw, nullptr) != SQLITE_OK) {
    sqlite3_finalize(raw);
    return {{}, sqliteErr(db, deadline)};
  }
  Statement stmt(raw);
  if (sql.find(":today") != std::string_view::npos) {
    int index = sqlite3_bind_parameter_index(stmt.get(), ":today");
    if (index > 0) sqlite3_bind_text(stmt.get(), index, today.data(), static_cast<int>(today.size()), SQLITE_TRANSIENT);
  }

  QueryResult result;
  int width = sqlite3_column_count(stmt.get());
  int kept = std::min(width, static_cast<int>(kMaxColumns));
  for (int c = 0; c < kept; ++c) {
    const char* name = sqlite3_column_name(stmt.get(), c);
    result.columns.emplace_back(name ? name : "");
  }
  while (static_cast<int64_t>(result.rows.size()) < maxRows) {
    int rc = sqlite3_step(stmt.get());
    if (rc == SQLITE_DONE) break;
    if (rc != SQLITE_ROW) return {{}, sqliteErr(db, deadline)};
    ValueRow& row = result.rows.emplace_back();
    for (int c = 0; c < kept; ++c) row.push_back(columnValue(stmt.get(), c));
  }
  return {std::move(result), {}};
}
