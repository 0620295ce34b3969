// Untrusted queries against a sealed snapshot: writes, pragmas, attachments and oversized input are refused.
#include <gtest/gtest.h>

#include <limits>

#include "grid/query.h"
#include "intake/snapshot.h"

namespace hisabot::grid {

TEST(SealedSnapshot, RefusesWhatAQueryMustNotDo) {
  auto snap = intake::buildDB(intake::datasetRows{});
  ASSERT_TRUE(snap.ok()) << snap.error().msg;
  std::string longLiteral = "SELECT '" + std::string(1 << 20, 'x') + "'";
  std::string deepSum = "SELECT 1" + [] {
    std::string s;
    for (int i = 0; i < 1000; ++i) s += "+1";
    return s;
  }();
  struct Case {
    std::string sql, wantErr;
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
      {"SELECT length(printf('%.*c', 100000000, 'x'))", "string or blob too big"},
      {"SELECT format('%-200000000d', 1)", "string or blob too big"},
      {"SELECT printf('%*s', -2000000000, 'x')", "string or blob too big"},
      // one call of these compares every pair of bytes of its two texts, inside one step
      // (long texts come from hex(zeroblob()): one allocation, where printf grows its text step by step)
      {"SELECT instr(hex(zeroblob(450000)), hex(zeroblob(225000)) || 'b')", "text too long for instr()"},
      {"SELECT replace(hex(zeroblob(450000)), hex(zeroblob(225000)) || 'b', 'x')", "text too long for replace()"},
      {"SELECT trim(printf('%.*c', 100000, 'a'), printf('%.*c', 100000, 'b') || 'a')", "text too long for trim()"},
      {"SELECT ltrim(printf('%.*c', 100000, 'a'), printf('%.*c', 100000, 'b') || 'a')", "text too long for ltrim()"},
      {"SELECT rtrim(printf('%.*c', 100000, 'a'), printf('%.*c', 100000, 'b') || 'a')", "text too long for rtrim()"},
      {"SELECT hex(zeroblob(450000)) LIKE '%' || hex(zeroblob(100)) || 'b'", "LIKE or GLOB pattern too complex"},
      {"SELECT length(zeroblob(2000000))", "string or blob too big"},
  };
  for (const auto& c : cases) {
    auto res = runSQL(snap.value().db(), c.sql, "2025-03-31", 2000);
    EXPECT_EQ(res.error().msg, c.wantErr) << c.sql.substr(0, 80);
  }
  auto endless =
      runSQL(snap.value().db(), "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x+1 FROM c) SELECT max(x) FROM c", "",
             2000, std::chrono::milliseconds(0));
  EXPECT_EQ(endless.error().msg, kQueryTooLong);
  auto fine = runSQL(snap.value().db(),
                     "SELECT COUNT(*), instr('abcabc', 'ca'), replace('a-b-c', '-', '+'), trim('xxaxx', 'x'), "
                     "ltrim('  a'), rtrim('ab', 'b') FROM ledgers",
                     "", 2000);
  ASSERT_TRUE(fine.ok()) << fine.error().msg;
  EXPECT_EQ(fine.value().rows[0], (ValueRow{int64_t{0}, int64_t{3}, std::string("a+b+c"), std::string("a"),
                                        std::string("a"), std::string("a")}));
}

TEST(SealedSnapshot, PrintfStillFormatsAndResultsStayWithinTheirBytes) {
  auto snap = intake::buildDB(intake::datasetRows{});
  ASSERT_TRUE(snap.ok()) << snap.error().msg;
  auto formatted = runSQL(snap.value().db(), "SELECT printf('%05.1f|%*d|%.2s|%c', 3.14159, 4, 42, 'abc', 'xyz'), "
                                         "format('%.3c', 'é'), printf(NULL), printf('%.*s', 1000000000, 'ok')",
                          "", 10);
  ASSERT_TRUE(formatted.ok()) << formatted.error().msg;
  EXPECT_EQ(formatted.value().rows[0][0], Value(std::string("003.1|  42|ab|x")));
  EXPECT_EQ(formatted.value().rows[0][1], Value(std::string("ééé")));
  EXPECT_EQ(formatted.value().rows[0][2], Value{});
  EXPECT_EQ(formatted.value().rows[0][3], Value(std::string("ok")));

  auto big = runSQL(snap.value().db(),
                    "WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x+1 FROM n LIMIT 30) "
                    "SELECT x, replace(hex(zeroblob(350000)), '00', 'é') FROM n",
                    "", 100);
  ASSERT_TRUE(big.ok()) << big.error().msg;
  EXPECT_TRUE(big.value().cutAtBytes);
  ASSERT_EQ(big.value().rows.size(), 24u);
  const auto& cut = std::get<std::string>(big.value().rows.back()[1]);
  EXPECT_EQ(23 * std::get<std::string>(big.value().rows[0][1]).size() + cut.size() + 48 * sizeof(Value), kMaxResultBytes);
  EXPECT_EQ(cut.size() % 2, 0u);  // never half a character
  auto small = runSQL(snap.value().db(), "SELECT printf('%.*c', 1000, 'x')", "", 10);
  EXPECT_FALSE(small.value().cutAtBytes);

  // Numbers and nulls cost memory too: endless rows of them stop at the same budget.
  auto numbers = runSQL(snap.value().db(),
                        "WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x+1 FROM n) "
                        "SELECT x, x, x * 0.5, NULL, x, x, x, x, x, x FROM n",
                        "", std::numeric_limits<int>::max());
  ASSERT_TRUE(numbers.ok()) << numbers.error().msg;
  EXPECT_TRUE(numbers.value().cutAtBytes);
  EXPECT_EQ(numbers.value().rows.size(), kMaxResultBytes / (10 * sizeof(Value)));
}

}  // namespace hisabot::grid
