// The in-memory SQLite snapshot that one run's query reads: schema, loading and sealing.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/err.h"
#include "intake/rows.h"

struct sqlite3;

namespace hisabot::intake {

// Owns the one connection to a snapshot database; closes it when destroyed.
class Snapshot {
 public:
  Snapshot() = default;
  explicit Snapshot(sqlite3* db) : db_(db) {}
  Snapshot(Snapshot&& other) noexcept : db_(other.release()) {}
  Snapshot& operator=(Snapshot&& other) noexcept;
  Snapshot(const Snapshot&) = delete;
  Snapshot& operator=(const Snapshot&) = delete;
  ~Snapshot();

  sqlite3* db() const { return db_; }
  explicit operator bool() const { return db_ != nullptr; }
  sqlite3* release();
  // What its pages take in memory: an in-memory database lives wholly in its page cache.
  size_t memoryBytes() const;

 private:
  sqlite3* db_ = nullptr;
};

// Dataset name -> its rows in parts, read one after another where they lie.
using RowParts = std::map<std::string, std::vector<const Rows*>, std::less<>>;
RowParts partsOf(const datasetRows& rows);

// The longest text or blob a query on a snapshot may make or read, and the longest LIKE or GLOB
// pattern: small enough that no single call of a built-in over them outlasts the query's deadline
// (the quadratic ones that could are checked by the query runner).
inline constexpr int kMaxValueBytes = 1'000'000;
inline constexpr int kMaxPatternBytes = 100;

// The most memory SQLite may hold in the whole process: the snapshots, and the sorts and
// temporary tables of their queries, which never spill to disk.
inline constexpr int64_t kSqliteHeapLimit = int64_t{2} << 30;
// Sets kSqliteHeapLimit; the bridge does it once as it starts.
void limitSqliteHeap();

// A fresh read-only snapshot filled with the rows, or the first error met
// while loading (SQLite's text); on error no database stays open.
// The connection is sealed: query_only, temporary storage in memory, defensive
// mode, no ATTACH, DETACH or PRAGMA, tight limits on text, patterns, SQL length
// and expression depth.
Res<Snapshot> buildDB(const datasetRows& rows);
Res<Snapshot> buildDB(const RowParts& rows);
// The same tables made from `near`, a snapshot of `nearRows`: its pages copied, and loaded again
// only the tables of datasets whose rows are not the very same objects there. Built afresh when
// that would load more rows than it keeps.
Res<Snapshot> buildDB(const RowParts& rows, const Snapshot& near, const RowParts& nearRows);

// Loads the rows into an open database that has the schema, inside one
// transaction; every row is tried, and the first error met is returned.
// A ledger without a GSTIN gets the largest GSTIN among the voucher entries
// whose party it is.
Err loadRows(sqlite3* db, const datasetRows& rows);
Err loadRows(sqlite3* db, const RowParts& rows);

// The schema script, embedded from intake/schema.sql.
std::string_view schemaSql();

// Group name -> parent group name.
using ParentMap = std::unordered_map<std::string_view, std::string_view>;

// "Top > ... > name": the group's ancestors below Primary, itself last; stops
// at a cycle and after 20 names.
std::string groupPath(const ParentMap& parents, std::string_view name);

// The base voucher type from the add-on's base type and the voucher type name.
std::string baseType(std::string_view base, std::string_view voucherType);

// The GST duty head ("Central Tax", "State Tax", "Integrated Tax", "Cess" or "")
// of a ledger from its duty field, its name and its group path.
std::string dutyHead(std::string_view duty, std::string_view name, std::string_view groupPath);

}  // namespace hisabot::intake
