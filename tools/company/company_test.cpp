// The sample company through the snapshot and the ready-made reports, checked against figures worked out
// from its own vouchers and masters.
#include "tools/company/company.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>

#include "grid/format.h"
#include "grid/query.h"
#include "intake/snapshot.h"
#include "planner/ready_reports.h"
#include "tools/company/figures.h"

namespace hisabot::company {

namespace {

using company::Paise;

constexpr const char* kToday = "2025-03-31";

using company::gstOf;
using company::GstFigures;
using company::money;

class CompanyReports : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    auto built = intake::buildDB(company::companyRows(company::sampleCompany()));
    ASSERT_TRUE(built.ok()) << built.err.text();
    snapshot_ = new intake::Snapshot(std::move(built.val));
  }
  static void TearDownTestSuite() {
    delete snapshot_;
    snapshot_ = nullptr;
  }

  static grid::FormattedGrid run(const std::string& id) {
    for (const auto& r : planner::readyReports()) {
      if (r.ID != id) continue;
      auto res = grid::runSQL(snapshot_->db(), r.SQL, kToday, 2000);
      EXPECT_TRUE(res.ok()) << id << ": " << res.err.text();
      return grid::formatGrid(res.val.columns, res.val.rows);
    }
    ADD_FAILURE() << "no report " << id;
    return {};
  }

  const company::Company& c = company::sampleCompany();
  static intake::Snapshot* snapshot_;
};

intake::Snapshot* CompanyReports::snapshot_ = nullptr;

}  // namespace

TEST_F(CompanyReports, EveryReportFindsRows) {
  for (const auto& r : planner::readyReports()) {
    auto res = grid::runSQL(snapshot_->db(), r.SQL, kToday, 2000);
    ASSERT_TRUE(res.ok()) << r.ID << ": " << res.err.text();
    EXPECT_FALSE(res.val.rows.empty()) << r.ID;
    grid::FormattedGrid g = grid::formatGrid(res.val.columns, res.val.rows);
    auto classes = grid::layout(res.val.columns, g.kinds, g.cells);
    EXPECT_EQ(std::count(classes.begin(), classes.end(), "F"), 1) << r.ID;
  }
}

// The query plan's detail lines, one per line.
std::string queryPlan(sqlite3* db, const std::string& sql) {
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, ("EXPLAIN QUERY PLAN " + sql).c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
    return std::string("error: ") + sqlite3_errmsg(db);
  }
  std::string out;
  while (sqlite3_step(stmt) == SQLITE_ROW) out += reinterpret_cast<const char*>(sqlite3_column_text(stmt, 3)) + std::string("\n");
  sqlite3_finalize(stmt);
  return out;
}

// A report reads the entries only when it names them, groups and builds
// intermediate results only as it says, and finds ledgers by the index.
TEST_F(CompanyReports, EveryReportReadsOnlyWhatItNames) {
  for (const auto& r : planner::readyReports()) {
    std::string plan = queryPlan(snapshot_->db(), r.SQL);
    SCOPED_TRACE(r.ID + "\n" + plan);
    EXPECT_EQ(plan.find("error"), std::string::npos);
    if (r.SQL.find("voucher_entries") == std::string::npos) {
      EXPECT_EQ(plan.find("voucher_entries"), std::string::npos);
    }
    if (r.SQL.find("GROUP BY") == std::string::npos) {
      EXPECT_EQ(plan.find("FOR GROUP BY"), std::string::npos);
    }
    if (r.SQL.find("WITH") == std::string::npos && r.SQL.find(" OVER") == std::string::npos) {
      EXPECT_EQ(plan.find("CO-ROUTINE"), std::string::npos);
      EXPECT_EQ(plan.find("MATERIALIZE"), std::string::npos);
    }
    if (r.SQL.find("gst_vouchers") != std::string::npos) {
      EXPECT_NE(plan.find("INDEX ix_led"), std::string::npos);
    }
  }
}

TEST_F(CompanyReports, Debtors) {
  grid::Cells expected = company::debtorsCells(c);
  grid::FormattedGrid g = run("debtors");
  EXPECT_EQ(g.kinds, (std::vector<std::string>{"T", "T", "N"}));
  EXPECT_EQ(g.cells, expected);
  EXPECT_GE(expected.size(), 5u);
}

TEST_F(CompanyReports, GstMonth) {
  std::map<std::string, std::array<Paise, 5>> months;  // sales taxable, output, purchase taxable, input, net
  for (const auto& v : c.vouchers) {
    if (!v.counts()) continue;
    int sales = v.base == "Sales" ? 1 : v.base == "Credit Note" ? -1 : 0;
    int purchases = v.base == "Purchase" ? 1 : v.base == "Debit Note" ? -1 : 0;
    if (!sales && !purchases) continue;
    GstFigures f = gstOf(c, v);
    auto& m = months[v.date.substr(0, 7)];
    m[0] += sales * f.taxable;
    m[1] += sales * f.allTax();
    m[2] += purchases * f.taxable;
    m[3] += purchases * f.allTax();
    m[4] += (sales - purchases) * f.allTax();
  }
  grid::Cells expected;
  for (const auto& [month, m] : months) {
    expected.push_back({grid::dateCell(month), money(m[0]), money(m[1]), money(m[2]), money(m[3]), money(m[4])});
  }
  ASSERT_EQ(expected.size(), 12u);
  EXPECT_EQ(run("gst_month").cells, expected);
}

TEST_F(CompanyReports, GstRate) {
  struct Slab {
    double lowest = 1e9;
    int bills = 0;
    Paise taxable = 0, cgst = 0, sgst = 0, igst = 0, total = 0;
  };
  std::map<std::string, Slab> slabs;
  for (const auto& v : c.vouchers) {
    if (v.base != "Sales" || !v.counts()) continue;
    GstFigures f = gstOf(c, v);
    double rate = static_cast<double>(f.allTax()) / 100 * 100.0 / (static_cast<double>(f.taxable) / 100);
    Slab& s = slabs[std::to_string(std::llround(rate)) + "%"];
    s.lowest = std::min(s.lowest, rate);
    ++s.bills;
    s.taxable += f.taxable;
    s.cgst += f.tax["CGST"];
    s.sgst += f.tax["SGST"];
    s.igst += f.tax["IGST"];
    s.total += f.total;
  }
  std::vector<std::pair<double, grid::CellRow>> rows;
  for (const auto& [name, s] : slabs) {
    rows.push_back({s.lowest,
                    {name, std::to_string(s.bills), money(s.taxable), money(s.cgst), money(s.sgst), money(s.igst),
                     money(s.total)}});
  }
  std::sort(rows.begin(), rows.end());
  grid::Cells expected;
  for (const auto& [lowest, row] : rows) expected.push_back(row);
  EXPECT_GE(expected.size(), 4u);
  EXPECT_EQ(run("gst_rate").cells, expected);
}

TEST_F(CompanyReports, DaybookItemsBillsAndRegisters) {
  grid::Cells daybook = company::daybookCells(c);
  ASSERT_LE(daybook.size(), 2000u);
  EXPECT_EQ(run("daybook").cells, daybook);
  EXPECT_EQ(run("sales_item").cells, company::salesItemCells(c));
  EXPECT_EQ(run("gst_sales").cells, company::gstRegisterCells(c, "Sales"));
  EXPECT_EQ(run("gst_purchase").cells, company::gstRegisterCells(c, "Purchase"));
  EXPECT_EQ(run("stock").cells, company::stockCells(c));

  grid::Cells got = run("bills_recv").cells;
  // 1-Apr-2024 as 20240401
  auto sortable = [](const std::string& d) {
    size_t a = d.find('-'), b = d.rfind('-');
    size_t month = std::string("JanFebMarAprMayJunJulAugSepOctNovDec").find(d.substr(a + 1, 3)) / 3 + 1;
    return d.substr(b + 1) + (month < 10 ? "0" : "") + std::to_string(month) + (a < 2 ? "0" : "") + d.substr(0, a);
  };
  for (size_t i = 1; i < got.size(); ++i) {
    EXPECT_LE(sortable(got[i - 1][3]), sortable(got[i][3])) << "not in due-date order at row " << i;
  }
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, company::billsReceivableCells(c, kToday));
  EXPECT_GE(got.size(), 5u);
}

// Bills come from the vouchers' allocations: a party's bills add up to its balance, and only
// vouchers that count settle anything.
TEST(CompanyBills, FollowTheAllocationsOfCountingVouchers) {
  company::Company c = company::sampleCompany();
  auto closings = c.closings();
  std::map<std::string, Paise> pendingByParty;
  for (const auto& b : c.bills) pendingByParty[b.party] += b.pending;
  for (const auto& [party, pending] : pendingByParty) EXPECT_EQ(pending, closings.at(party)) << party;
  EXPECT_TRUE(std::any_of(c.bills.begin(), c.bills.end(), [](const auto& b) { return b.pending == 0; }));

  auto open = std::find_if(c.bills.begin(), c.bills.end(), [](const auto& b) { return b.pending > 0; });
  ASSERT_NE(open, c.bills.end());
  company::Voucher receipt;
  receipt.date = c.to;
  receipt.type = receipt.base = "Receipt";
  receipt.number = "R-1";
  receipt.party = open->party;
  receipt.entries = {{"Cash", open->pending}, {open->party, -open->pending, {{open->ref, "", "", -open->pending}}}};
  auto pendingOf = [&](const company::Company& with) {
    for (const auto& b : with.billsFromAllocations()) {
      if (b.party == open->party && b.ref == open->ref) return std::pair{b.pending, b.due};
    }
    return std::pair<Paise, std::string>{-1, ""};
  };
  receipt.cancelled = true;
  c.vouchers.push_back(receipt);
  EXPECT_EQ(pendingOf(c), std::pair(open->pending, open->due));
  c.vouchers.back().cancelled = false;
  EXPECT_EQ(pendingOf(c), std::pair(Paise{0}, open->due)) << "a settled bill keeps its dates";
}

}  // namespace hisabot::company
