// Fuzz target: whatever query text arrives, runSQL on a sealed empty snapshot
// returns within its caps and leaves the snapshot exactly as it was.
#include <sqlite3.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "grid/query.h"
#include "intake/snapshot.h"

namespace {

constexpr int kMaxRows = 50;

void check(bool ok) {
  if (!ok) std::abort();
}

// Counts schema objects and rows with the connection's own reader, bypassing runSQL.
long long fingerprint(sqlite3* db) {
  constexpr const char* sql =
      "SELECT (SELECT count(*) FROM sqlite_master) * 1000000 + (SELECT count(*) FROM groups) + "
      "(SELECT count(*) FROM ledgers) + (SELECT count(*) FROM stock_items) + (SELECT count(*) FROM "
      "voucher_entries) + (SELECT count(*) FROM inventory_entries) + (SELECT count(*) FROM bills)";
  sqlite3_stmt* stmt = nullptr;
  check(sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) == SQLITE_OK);
  check(sqlite3_step(stmt) == SQLITE_ROW);
  long long value = sqlite3_column_int64(stmt, 0);
  sqlite3_finalize(stmt);
  return value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static hisabot::intake::Snapshot snapshot = [] {
    Res<hisabot::intake::Snapshot> built = hisabot::intake::buildDB(hisabot::intake::datasetRows{});
    check(built.ok());
    return std::move(built.value());
  }();
  static const long long before = fingerprint(snapshot.db());

  std::string_view sql(reinterpret_cast<const char*>(data), size);
  Res<hisabot::grid::QueryResult> result = hisabot::grid::runSQL(snapshot.db(), sql, "2025-03-31", kMaxRows, std::chrono::milliseconds(200));
  if (result.ok()) {
    check(result.value().columns.size() <= hisabot::grid::kMaxColumns && result.value().rows.size() <= kMaxRows);
    for (const hisabot::grid::ValueRow& row : result.value().rows) check(row.size() == result.value().columns.size());
  } else {
    check(!result.error().msg.empty());
  }
  check(fingerprint(snapshot.db()) == before);
  check(sqlite3_get_autocommit(snapshot.db()) != 0);  // no transaction left open
  return 0;
}
