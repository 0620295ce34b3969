// The query runner on a plain in-memory database: admission, binding, caps, errors, the time limit.
#include "grid/query.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "grid/format.h"
#include "testing/testutil.h"

namespace hisabot::grid {

namespace {

// Lets unique_ptr close the connection with sqlite3_close when a test ends, also after a failed
// ASSERT returns early.
struct DbCloser {
  void operator()(sqlite3* db) const { sqlite3_close(db); }
};
using Db = std::unique_ptr<sqlite3, DbCloser>;

// Each call gets its own empty in-memory database, so tests share no tables or state.
Db memoryDb() {
  sqlite3* db = nullptr;
  sqlite3_open(":memory:", &db);
  return Db(db);
}

// Yields the integers 1 through count in one column x; the recursive CTE stops at its LIMIT, so
// numbers(3) gives 1, 2, 3.
std::string numbers(int count) {
  return "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x+1 FROM c LIMIT " + std::to_string(count) +
         ") SELECT x FROM c";
}

// Has no LIMIT, so it ends only when the reader stops stepping or the deadline fires.
const char* kEndless = "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x+1 FROM c) SELECT x FROM c";

}  // namespace

// Trailing semicolons and whitespace are stripped before the check, so the second case passes. Any
// semicolon left inside the text, even within a string literal, rejects it. The keyword must be a
// whole word, so "selection" fails, and bytes before SELECT fail the starts-with check.
TEST(RunSQL, AdmitsOnlyOneSelectOrWith) {
  struct Case {
    std::string sql;
    bool admitted;
  } cases[] = {
      {"SELECT 1;\n", true},
      {"  \n select 1 ;; \t\n;", true},
      {"\tWITH a AS (SELECT 1 AS x) SELECT x FROM a", true},
      {"Select\n1", true},
      {"SELECT 1; SELECT 2", false},
      {"SELECT 'a;b' LIKE '%;%'", false},
      {"EXPLAIN SELECT 1", false},
      {"PRAGMA table_info(x)", false},
      {"INSERT INTO t VALUES(1)", false},
      {"selection", false},
      {"", false},
      {" ;;; ", false},
      {std::string("\0\xff\xfe SELECT 1", 10), false},
  };
  Db db = memoryDb();
  for (const auto& c : cases) {
    // One connection serves every case; rejected texts return before anything is prepared.
    auto res = runSQL(db.get(), c.sql, "2024-06-30", 2000);
    if (c.admitted) {
      EXPECT_OK(res.error()) << c.sql;
      EXPECT_EQ(res.value().rows.size(), 1u) << c.sql;
    } else {
      EXPECT_EQ(res.error().msg, kNotSingleSelect) << c.sql;
    }
  }
}

// julianday of 2024-06-30 minus 2024-06-01 is 29.0, a double, which shows :today was bound as the
// text given. Both mentions share one parameter.
TEST(RunSQL, BindsTodayOnceWhenNamed) {
  Db db = memoryDb();
  auto res = runSQL(db.get(), "SELECT :today AS a, julianday(:today) - julianday('2024-06-01') AS b", "2024-06-30", 10);
  EXPECT_OK(res.error());
  EXPECT_EQ(res.value().columns, (std::vector<std::string>{"a", "b"}));
  ASSERT_EQ(res.value().rows.size(), 1u);
  EXPECT_EQ(res.value().rows[0][0], Value(std::string("2024-06-30")));
  EXPECT_EQ(res.value().rows[0][1], Value(29.0));

  // Named only inside a literal: nothing to bind, no error.
  res = runSQL(db.get(), "SELECT ':today'", "2024-06-30", 10);
  // Inside quotes :today is literal text, so no parameter index is found and the bind is skipped.
  EXPECT_OK(res.error());
  EXPECT_EQ(res.value().rows.at(0).at(0), Value(std::string(":today")));
}

// A query may sort only the rows it shows: :max_rows is the cap, a number.
TEST(RunSQL, BindsTheRowCapAsMaxRows) {
  Db db = memoryDb();
  // ORDER BY x DESC LIMIT :max_rows keeps the top three of fifty, 50, 49 and 48, and typeof shows
  // the cap arrives as an integer, not text.
  auto res = runSQL(db.get(), "WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n LIMIT 50) "
                              "SELECT x, typeof(:max_rows) FROM n ORDER BY x DESC LIMIT :max_rows", "", 3);
  EXPECT_OK(res.error());
  EXPECT_EQ(res.value().rows, (std::vector<ValueRow>{{Value(int64_t{50}), Value(std::string("integer"))},
                                                     {Value(int64_t{49}), Value(std::string("integer"))},
                                                     {Value(int64_t{48}), Value(std::string("integer"))}}));
}

// The name holds quotes, LIKE wildcards, a semicolon and a comment marker. Bound as a value, it
// comes back unchanged and matches the LIKE pattern as plain text. The admission check sees only
// the SQL, which has no semicolon.
TEST(RunSQL, BoundNamesStayValuesWhateverTheyHold) {
  Db db = memoryDb();
  const std::string name = "O'Brien 100% _x_ \"; DROP TABLE t; --";
  auto res = runSQL(db.get(), "SELECT :name AS n, :name LIKE 'O''Brien%' AS l", QueryBinds{{":name", name}}, 10);
  EXPECT_OK(res.error());
  ASSERT_EQ(res.value().rows.size(), 1u);
  EXPECT_EQ(res.value().rows[0], (ValueRow{Value(name), Value(int64_t{1})}));
}

// Twelve columns come back from SQLite, but only the first ten names and values are kept, so c11
// and c12 never appear.
TEST(RunSQL, KeepsTheFirstTenColumns) {
  Db db = memoryDb();
  auto res = runSQL(db.get(), "SELECT 1 AS c1,2,3,4,5,6,7,8,9,10 AS c10,11 AS c11,12 AS c12", "", 10);
  EXPECT_OK(res.error());
  ASSERT_EQ(res.value().columns.size(), 10u);
  EXPECT_EQ(res.value().columns.front(), "c1");
  EXPECT_EQ(res.value().columns.back(), "c10");
  ASSERT_EQ(res.value().rows.size(), 1u);
  ASSERT_EQ(res.value().rows[0].size(), 10u);
  EXPECT_EQ(res.value().rows[0][9], Value(int64_t{10}));
}

// With maxRows at 2000, 1999 rows come back whole. The endless query ends because the loop stops
// stepping at the cap. A query with no rows still reports its column name.
TEST(RunSQL, RowLimitStopsReading) {
  struct Case {
    std::string sql;
    size_t rows;
  } cases[] = {
      {numbers(2500), 2000},        {numbers(2000), 2000},
      {numbers(1999), 1999},        {kEndless, 2000},  // rows past the limit are never fetched
      {"SELECT 1 AS x WHERE 0", 0},
  };
  Db db = memoryDb();
  for (const auto& c : cases) {
    auto res = runSQL(db.get(), c.sql, "", 2000);
    EXPECT_OK(res.error());
    EXPECT_EQ(res.value().rows.size(), c.rows) << c.sql;
    EXPECT_EQ(res.value().columns, std::vector<std::string>{"x"}) << c.sql;
  }
}

// 1e308*10 overflows the double range and reads as infinity. The largest int64 comes back exact,
// and the blob keeps its zero byte.
TEST(RunSQL, ReadsEveryKindOfValue) {
  Db db = memoryDb();
  auto res = runSQL(db.get(), "SELECT NULL, 9223372036854775807, -2.5, 'text', x'00ff', 1e308*10", "", 10);
  EXPECT_OK(res.error());
  const ValueRow& row = res.value().rows.at(0);
  EXPECT_EQ(row[0], Value(std::monostate{}));
  EXPECT_EQ(row[1], Value(int64_t{9223372036854775807}));
  EXPECT_EQ(row[2], Value(-2.5));
  EXPECT_EQ(row[3], Value(std::string("text")));
  EXPECT_EQ(row[4], Value(Blob{std::string("\0\xff", 2)}));
  EXPECT_TRUE(std::isinf(std::get<double>(row[5])));
}

// Errors at prepare and the last case, which fails only when stepped, all carry sqlite3_errmsg's
// text, since the deadline was not hit.
TEST(RunSQL, ReturnsSQLiteErrors) {
  struct Case {
    std::string sql, wantErr;
  } cases[] = {
      {"SELECT * FROM missing", "no such table: missing"},
      {"SELECT nosuch(1)", "no such function: nosuch"},
      {"SELECT FROM", "near \"FROM\": syntax error"},
      {"WITH a AS (SELECT 1)", "incomplete input"},
      {"SELECT 1 UNION ALL SELECT abs(-9223372036854775807 - 1)", "integer overflow"},  // fails while stepping
  };
  Db db = memoryDb();
  for (const auto& c : cases) {
    auto res = runSQL(db.get(), c.sql, "", 2000);
    EXPECT_EQ(res.error().msg, c.wantErr) << c.sql;
  }
}

// A zero time limit means the deadline has already passed, so the progress handler or the watchdog
// stops the count and the error reads kQueryTooLong. The next call on the same connection reads
// 50000 rows, so nothing of the stop is left behind.
TEST(RunSQL, StopsARunawayQueryAndKeepsTheConnectionUsable) {
  Db db = memoryDb();
  std::string endlessCount = "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x+1 FROM c) SELECT count(*) FROM c";
  auto res = runSQL(db.get(), endlessCount, "", 2000, std::chrono::milliseconds(0));
  EXPECT_EQ(res.error().msg, kQueryTooLong);

  auto next = runSQL(db.get(), numbers(50000), "", 100000);
  EXPECT_OK(next.error());
  EXPECT_EQ(next.value().rows.size(), 50000u);
}

// The guards on instr and the rest stay with the connection after a query: dropping them
// would not bring SQLite's own built-ins back.
TEST(RunSQL, LeavesTheBuiltInsOfTheConnectionWorking) {
  Db db = memoryDb();
  EXPECT_OK(runSQL(db.get(), "SELECT instr('abc','c'), replace('a','a','b'), trim('xax','x')", "", 10).error());
  // A statement prepared outside runSQL checks that the built-ins still answer after the query:
  // instr finds c at position 3, and trimming x from both ends of xax leaves a.
  sqlite3_stmt* stmt = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db.get(), "SELECT instr('abc','c'), trim('xax','x')", -1, &stmt, nullptr), SQLITE_OK)
      << sqlite3_errmsg(db.get());
  ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
  EXPECT_EQ(sqlite3_column_int(stmt, 0), 3);
  EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 1)), "a");
  sqlite3_finalize(stmt);
}

// Twelve mixed columns over 2500 rows, capped at 2000. The grid keeps ten columns, so the values
// 11 and 12 are gone, and layout still names exactly one F.
TEST(RunSQL, WideOddResultIsFormattedWhole) {
  Db db = memoryDb();
  std::string sql =
      "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x+1 FROM c LIMIT 2500) "
      "SELECT x, NULL, x'00ff', 9223372036854775807, 1e308*10, -1e308*10, x*1.5, 'a'||x, '', '2024-04-01', 11, 12 "
      "FROM c";
  auto res = runSQL(db.get(), sql, "", 2000);
  EXPECT_OK(res.error());
  ASSERT_EQ(res.value().rows.size(), 2000u);
  FormattedGrid g = formatGrid(res.value().columns, res.value().rows);
  ASSERT_EQ(g.cells.size(), 2000u);
  // x*1.5 holds doubles, so the last row's 3000 shows 3,000.00 while the integer x shows plain
  // 2000. The column of empty texts reads T, as does the blob column.
  EXPECT_EQ(g.kinds, (std::vector<std::string>{"N", "T", "T", "N", "N", "N", "N", "T", "T", "T"}));
  EXPECT_EQ(g.cells.back(), (CellRow{"2000", "", std::string("\0\xff", 2), "9223372036854775807", "Infinity",
                                     "-Infinity", "3,000.00", "a2000", "", "1-Apr-2024"}));
  auto classes = layout(res.value().columns, g.kinds, g.cells);
  ASSERT_EQ(classes.size(), 10u);
  EXPECT_EQ(std::count(classes.begin(), classes.end(), "F"), 1);
}

}  // namespace hisabot::grid
