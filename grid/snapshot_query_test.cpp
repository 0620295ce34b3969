// Untrusted queries against a sealed snapshot: writes, pragmas, attachments and oversized input are refused.
#include <gtest/gtest.h>

#include "grid/query.h"
#include "intake/snapshot.h"

TEST(SealedSnapshot, RefusesWhatAQueryMustNotDo) {
  auto snap = buildDB(datasetRows{});
  ASSERT_TRUE(snap.ok()) << snap.err.text();
  std::string longLiteral = "SELECT '" + std::string(1 << 20, 'x') + "'";
  std::string deepSum = "SELECT 1" + [] {
    std::string s;
    for (int i = 0; i < 1000; ++i) s += "+1";
    return s;
  }();
  struct Case {
    std::string sql, err;
  } cases[] = {
      {"WITH a AS (SELECT 1) DELETE FROM ledgers", "attempt to write a readonly database"},
      {"WITH a AS (SELECT 1) INSERT INTO bills DEFAULT VALUES", "attempt to write a readonly database"},
      {"WITH a AS (SELECT 1) PRAGMA query_only = OFF", "near \"PRAGMA\": syntax error"},
      {"WITH a AS (SELECT 1) SELECT * FROM pragma_table_info('ledgers')", "not authorized"},
      {"WITH a AS (SELECT 1) SELECT * FROM pragma_query_only", "not authorized"},
      {"WITH a AS (SELECT 1) ATTACH 'x.db' AS x", "near \"ATTACH\": syntax error"},
      {"SELECT load_extension('x')", "not authorized"},
      {longLiteral, "statement too long"},
      {deepSum, "Expression tree is too large (maximum depth 200)"},
      {"SELECT zeroblob(100000000)", "string or blob too big"},
  };
  for (const auto& c : cases) {
    auto res = runSQL(snap.val.db(), c.sql, "2025-03-31", 2000);
    EXPECT_EQ(res.err.msg, c.err) << c.sql.substr(0, 80);
  }
  auto endless =
      runSQL(snap.val.db(), "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x+1 FROM c) SELECT max(x) FROM c", "",
             2000, std::chrono::milliseconds(0));
  EXPECT_EQ(endless.err.msg, kQueryTooLong);
  auto fine = runSQL(snap.val.db(), "SELECT COUNT(*) FROM ledgers", "", 2000);
  EXPECT_TRUE(fine.ok()) << fine.err.text();
}
