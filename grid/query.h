// The query runner: one admitted SELECT on a snapshot, read into typed values.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "base/err.h"

struct sqlite3;

namespace hisabot::grid {

// The bytes of a BLOB value, kept apart from text so the grid can tell them apart.
struct Blob {
  std::string bytes;
  bool operator==(const Blob&) const = default;
};

// One value of the kind SQLite reports: null, integer, double, text or bytes.
using Value = std::variant<std::monostate, int64_t, double, std::string, Blob>;
using ValueRow = std::vector<Value>;

struct QueryResult {
  std::vector<std::string> columns;  // at most kMaxColumns
  std::vector<ValueRow> rows;        // each as long as columns
  bool cutAtBytes = false;           // rows or a value left out to stay within kMaxResultBytes
};

inline constexpr size_t kMaxColumns = 10;
// The bytes one result may hold: every value its own size, text and blob values their bytes
// too; the last value taken may be cut short.
inline constexpr size_t kMaxResultBytes = 16u << 20;
inline constexpr std::chrono::milliseconds kQueryTimeLimit{30000};
inline constexpr const char* kNotSingleSelect = "only a single SELECT query is allowed";
inline constexpr const char* kQueryTooLong = "the query took too long (over 30 seconds)";

// Runs `sql` on `db` if it is one statement beginning with SELECT or WITH.
// Binds :today when the text names it; keeps the first 10 columns and stops
// reading at `maxRows` rows or kMaxResultBytes. A statement still running after `timeLimit` is
// stopped with kQueryTooLong; other failures carry SQLite's own text.
Res<QueryResult> runSQL(sqlite3* db, std::string_view sql, std::string_view today, int maxRows,
                        std::chrono::milliseconds timeLimit = kQueryTimeLimit);

// Named text parameters (":today", ":name") and their values.
using QueryBinds = std::vector<std::pair<std::string_view, std::string_view>>;
// As above, binding each parameter the text names; names and values never become SQL text.
// :max_rows, when named, is maxRows as an integer.
Res<QueryResult> runSQL(sqlite3* db, std::string_view sql, const QueryBinds& binds, int maxRows,
                        std::chrono::milliseconds timeLimit = kQueryTimeLimit);

}  // namespace hisabot::grid
