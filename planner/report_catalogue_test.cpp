// The report catalogue: the embedded one loads, placeholders fill, and each kind of fault in a table is named.
#include "planner/report_catalogue.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace hisabot::planner {

namespace {

using Files = std::vector<std::pair<std::string_view, std::string_view>>;

Res<std::vector<ReadyReport>> read(const Files& files) { return readReportCatalogue(files); }

}  // namespace

// The loader itself refuses repeated codes, unknown datasets and unread .sql files, so loading is the check.
TEST(ReportCatalogue, EmbeddedOneLoadsWithBothMenus) {
  auto reports = read(Files(reportCatalogueFiles().begin(), reportCatalogueFiles().end()));
  ASSERT_TRUE(reports.ok()) << reports.error().msg;
  std::set<std::string> menus;
  for (const ReadyReport& r : reports.value()) {
    EXPECT_FALSE(r.Title.empty()) << r.ID;
    EXPECT_EQ(r.SQL.find('{'), std::string::npos) << r.ID << ": a placeholder left in";
    EXPECT_EQ(r.SQL.find("--"), std::string::npos) << r.ID << ": a comment left in";
    menus.insert(r.Menu);
  }
  EXPECT_EQ(menus, (std::set<std::string>{"Ready-made Reports", "GST Reports"}));
}

TEST(ReportCatalogue, FillsPlaceholdersFromTheRowThenFromParts) {
  Files files{
      {"reports.tsv",
       "# a comment\n\nsales\tMenu\t1\tSales\tvouchers, ledgers\tAmount, Tax\tone\tside=Sales; col={part}\t-\t-\tas-on "
       "carries-in\t-\treceivable\n"},
      {"one.sql", "-- why\nSELECT {col}\n  FROM t WHERE side='{side}'\n"},
      {"parts/part.sql", "amount AS \"{side}\"\n"},
  };
  auto reports = read(files);
  ASSERT_TRUE(reports.ok()) << reports.error().msg;
  ASSERT_EQ(reports.value().size(), 1u);
  const ReadyReport& r = reports.value()[0];
  EXPECT_EQ(r.SQL, "SELECT amount AS \"Sales\" FROM t WHERE side='Sales'");
  EXPECT_EQ(r.Need, (std::vector<std::string>{"vouchers", "ledgers"}));
  EXPECT_EQ(r.Totals, (std::vector<std::string>{"Amount", "Tax"}));
  EXPECT_TRUE(r.FlowSQL.empty());
  EXPECT_TRUE(r.AsOn && r.CarriesIn && !r.YearToDate);
  EXPECT_EQ(r.Side, BookSide::receivable);
}

TEST(ReportCatalogue, NamesEachFault) {
  const std::string row = "a\tMenu\t1\tA\tledgers\t-\ta\t-\t-\t-\t-\t-\t-\n";
  struct Case {
    const char* what;
    std::string table;
    Files sql;
    const char* error;
  } cases[] = {
      {"no table", "", {}, "no reports.tsv"},
      {"short row", "a\tMenu\t1\tA\n", {}, "line 1: has 4 columns"},
      {"no place", "a\tMenu\t-\tA\tledgers\t-\ta\t-\t-\t-\t-\t-\t-\n", {{"a.sql", "SELECT 1"}}, "a place in the menu"},
      {"code twice", row + row, {{"a.sql", "SELECT 1"}}, "code a is listed twice"},
      {"dataset", "a\tMenu\t1\tA\tledger\t-\ta\t-\t-\t-\t-\t-\t-\n", {{"a.sql", "SELECT 1"}}, "dataset ledger"},
      {"period dataset",
       "a\tMenu\t1\tA\tledgers\t-\ta\t-\ta\tvoucher\t-\t-\t-\n",
       {{"a.sql", "SELECT 1"}},
       "dataset voucher"},
      {"missing file", row, {}, "reads a.sql, which is not in"},
      {"unread file", row, {{"a.sql", "SELECT 1"}, {"b.sql", "SELECT 2"}}, "no report reads b.sql"},
      {"unfilled", row, {{"a.sql", "SELECT {x}"}}, "{x}: reads parts/x.sql"},
      {"unclosed", row, {{"a.sql", "SELECT {x"}}, "unclosed placeholder"},
      {"part in itself", row, {{"a.sql", "SELECT {x}"}, {"parts/x.sql", "{x}"}}, "nest too deep"},
      {"fill without value", "a\tMenu\t1\tA\tledgers\t-\ta\tx\t-\t-\t-\t-\t-\n", {{"a.sql", "SELECT 1"}}, "fills \"x\""},
      {"narrowed to no report",
       "a\tMenu\t1\tA\tledgers\t-\ta\t-\t-\t-\t-\tparty=b\t-\n",
       {{"a.sql", "SELECT 1"}},
       "a is narrowed to b, which is no report"},
      {"narrowed to a kind",
       "a\tMenu\t1\tA\tledgers\t-\ta\t-\t-\t-\t-\tgroup=a\t-\n",
       {{"a.sql", "SELECT 1"}},
       "unknown kind group"},
      {"flag", "a\tMenu\t1\tA\tledgers\t-\ta\t-\t-\t-\tas-of\t-\t-\n", {{"a.sql", "SELECT 1"}}, "unknown flag as-of"},
      {"side", "a\tMenu\t1\tA\tledgers\t-\ta\t-\t-\t-\t-\t-\tdebit\n", {{"a.sql", "SELECT 1"}}, "unknown side debit"},
      {"two lists of both sides",
       "a\tMenu\t1\tA\tledgers\t-\ta\t-\t-\t-\t-\t-\tboth\nb\tMenu\t2\tB\tledgers\t-\ta\t-\t-\t-\t-\t-\tboth\n",
       {{"a.sql", "SELECT 1"}},
       "more than one report shows both sides"},
  };
  for (const Case& c : cases) {
    Files files = c.sql;
    if (!c.table.empty()) files.emplace_back("reports.tsv", c.table);
    auto reports = read(files);
    ASSERT_FALSE(reports.ok()) << c.what;
    EXPECT_NE(reports.error().msg.find(c.error), std::string::npos) << c.what << ": " << reports.error().msg;
  }
}

}  // namespace hisabot::planner
