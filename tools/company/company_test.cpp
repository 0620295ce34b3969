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
#include "grid/totals.h"
#include "intake/snapshot.h"
#include "planner/ready_reports.h"
#include "tools/company/figures.h"

namespace hisabot::company {

namespace {

using company::Paise;

constexpr const char* kToday = "2025-03-31";
const grid::QueryBinds kBinds{{":today", kToday}, {":asof", kToday}};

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

  // The report's cells on `db` (the sample company's snapshot unless given), with its Total row.
  static grid::FormattedGrid run(const std::string& id, sqlite3* db = nullptr, bool total = false) {
    for (const auto& r : planner::readyReports()) {
      if (r.ID != id) continue;
      auto res = grid::runSQL(db ? db : snapshot_->db(), r.SQL, kBinds, 2000);
      EXPECT_TRUE(res.ok()) << id << ": " << res.err.text();
      if (total) grid::appendTotal(res.val, r.Totals, false);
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
    auto res = grid::runSQL(snapshot_->db(), r.SQL, kBinds, 2000);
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

// Each bill at the legal rate nearest to its tax heads (cess apart), counted in the note when its tax
// is more than ten paise off that rate; the sample's bills mix items of several rates.
TEST_F(CompanyReports, GstRate) {
  const double legal[] = {0, 0.1, 0.25, 1.5, 3, 5, 12, 18, 28, 40};
  struct Slab {
    int bills = 0, off = 0;
    Paise taxable = 0, cgst = 0, sgst = 0, igst = 0, total = 0;
  };
  std::map<double, Slab> slabs;
  for (const auto& v : c.vouchers) {
    if (v.base != "Sales" || !v.counts()) continue;
    GstFigures f = gstOf(c, v);
    Paise gst = f.tax["CGST"] + f.tax["SGST"] + f.tax["IGST"];
    double pct = static_cast<double>(gst) * 100.0 / static_cast<double>(f.taxable);
    double rate = *std::min_element(std::begin(legal), std::end(legal),
                                    [&](double a, double b) { return std::abs(a - pct) < std::abs(b - pct); });
    Slab& s = slabs[rate];
    ++s.bills;
    s.off += std::abs(static_cast<double>(gst) - static_cast<double>(f.taxable) * rate / 100) > 10;
    s.taxable += f.taxable;
    s.cgst += f.tax["CGST"];
    s.sgst += f.tax["SGST"];
    s.igst += f.tax["IGST"];
    s.total += f.total;
  }
  grid::Cells expected;
  for (const auto& [rate, s] : slabs) {
    std::string note = s.off ? std::to_string(s.off) + (s.off > 1 ? " bills" : " bill") +
                                   " of mixed or other rates, shown at the nearest"
                             : "";
    std::string label = rate == std::floor(rate) ? std::to_string(static_cast<int>(rate)) : std::to_string(rate);
    if (label.find('.') != std::string::npos) label.erase(label.find_last_not_of('0') + 1);
    expected.push_back({label + "%", std::to_string(s.bills), money(s.taxable), money(s.cgst), money(s.sgst),
                        money(s.igst), money(s.total), note});
  }
  EXPECT_GE(expected.size(), 3u);
  EXPECT_EQ(run("gst_rate").cells, expected);
}

TEST_F(CompanyReports, MonthWiseSalesAndPurchasesAreTheRegistersTaxableValueLessNotes) {
  grid::Cells sales = company::monthWiseCells(c, "Sales", "Credit Note");
  ASSERT_EQ(sales.size(), 12u);
  EXPECT_EQ(run("sales_month").cells, sales);
  EXPECT_EQ(run("purchase_month").cells, company::monthWiseCells(c, "Purchase", "Debit Note"));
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

// The trial balance lists the opening stock and tallies; the Profit & Loss A/c and the Balance Sheet
// agree with the model's year and with each other.
TEST_F(CompanyReports, FinalAccountsTallyWithTheModel) {
  company::FinalAccounts model = company::finalAccounts(c);
  ASSERT_GT(model.netProfit, 0);

  grid::Cells tb = run("ledgers", nullptr, true).cells;
  ASSERT_GE(tb.size(), 3u);
  EXPECT_EQ(tb.back()[0], "Total");
  EXPECT_EQ(tb.back()[2], tb.back()[3]);
  auto stockRow = std::find_if(tb.begin(), tb.end(), [](const auto& row) { return row[0] == "Opening Stock"; });
  ASSERT_NE(stockRow, tb.end());
  EXPECT_EQ((*stockRow)[2], money(model.openingStock));
  for (const auto& row : tb) EXPECT_NE(row[0], "Diff. in opening balances");

  grid::Cells pl = run("pl").cells;
  EXPECT_EQ(company::sideAmount(pl, "Opening Stock"), money(model.openingStock));
  EXPECT_EQ(company::sideAmount(pl, "Closing Stock"), money(model.closingStock));
  EXPECT_EQ(company::sideAmount(pl, "Gross Profit c/o"), money(model.grossProfit));
  EXPECT_EQ(company::sideAmount(pl, "Gross Profit b/f"), money(model.grossProfit));
  EXPECT_EQ(company::sideAmount(pl, "Net Profit"), money(model.netProfit));
  EXPECT_EQ(pl.back()[0], "Total");
  EXPECT_EQ(pl.back()[1], pl.back()[3]);

  grid::Cells bs = run("bs").cells;
  EXPECT_EQ(company::sideAmount(bs, "Profit for the Period"), money(model.netProfit));
  EXPECT_EQ(company::sideAmount(bs, "Closing Stock"), money(model.closingStock));
  EXPECT_EQ(company::sideAmount(bs, "Diff. in opening balances"), "");
  EXPECT_EQ(bs.back()[0], "Total");
  EXPECT_EQ(bs.back()[1], bs.back()[3]);
}

// Opening balances ten rupees short on the credit side show as the host shows them, and both
// statements still tally.
TEST_F(CompanyReports, ADifferenceInOpeningBalancesHasItsOwnRow) {
  company::Company off = c;
  for (auto& l : off.ledgers) l.opening += l.parent == "Capital Account" ? 1000 : 0;
  auto built = intake::buildDB(company::companyRows(off));
  ASSERT_TRUE(built.ok()) << built.err.text();

  grid::Cells tb = run("ledgers", built.val.db(), true).cells;
  ASSERT_GE(tb.size(), 2u);
  EXPECT_EQ(tb[tb.size() - 2], (grid::CellRow{"Diff. in opening balances", "", "", "10.00"}));
  EXPECT_EQ(tb.back()[2], tb.back()[3]);

  grid::Cells bs = run("bs", built.val.db()).cells;
  EXPECT_EQ(bs[bs.size() - 2][0], "Diff. in opening balances");
  EXPECT_EQ(bs[bs.size() - 2][1], "10.00");
  EXPECT_EQ(bs.back()[1], bs.back()[3]);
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

// As on any day, the vouchers dated up to it decide: a party's balance is its pending bills, and no
// bill is dated after the day.
TEST(CompanyAsOn, EveryPartysBalanceIsItsPendingBills) {
  const Company& c = sampleCompany();
  for (const char* day : {"2024-06-30", "2024-09-30", "2024-12-31"}) {
    SCOPED_TRACE(day);
    auto closings = c.closings(day);
    std::map<std::string, Paise> pendingByParty;
    for (const auto& b : c.billsFromAllocations(day)) {
      EXPECT_LE(b.date, day) << b.ref;
      pendingByParty[b.party] += b.pending;
    }
    size_t debtorsOwing = 0;
    for (const auto& l : c.ledgers) {
      bool party = c.within(l.parent, "Sundry Debtors") || c.within(l.parent, "Sundry Creditors");
      if (!party || !pendingByParty.count(l.name)) continue;
      EXPECT_EQ(pendingByParty[l.name], closings.at(l.name)) << l.name;
      debtorsOwing += c.within(l.parent, "Sundry Debtors") && closings.at(l.name) > 0;
    }
    EXPECT_GE(debtorsOwing, 3u);
    EXPECT_NE(closings, c.closings()) << "the day's balances are not the year's";
  }
}

// Replaying the inventory lines gives the stock the year was built with, and on any day the
// quantity is the opening plus what came in less what went out.
TEST(CompanyAsOn, StockIsOpeningPlusInwardsLessOutwards) {
  const Company& c = sampleCompany();
  auto yearEnd = c.stockThrough(c.to);
  ASSERT_EQ(yearEnd.size(), c.stock.size());
  for (size_t i = 0; i < yearEnd.size(); ++i) {
    EXPECT_EQ(yearEnd[i].qty, c.stock[i].qty) << c.stock[i].item;
    EXPECT_EQ(yearEnd[i].value, c.stock[i].value) << c.stock[i].item;
  }
  for (const char* day : {"2024-04-01", "2024-09-30", "2025-01-15"}) {
    std::map<std::string, long> moved;
    for (const auto& v : c.vouchers) {
      if (!v.counts() || v.date > day) continue;
      bool in = v.base == "Purchase" || v.base == "Credit Note";
      for (const auto& line : v.items) moved[line.item] += in ? line.qty : -(line.qty + line.free);
    }
    for (const auto& s : c.stockThrough(day)) {
      EXPECT_EQ(s.qty, c.item(s.item)->openingQty + moved[s.item]) << day << " " << s.item;
      EXPECT_GE(s.value, 0) << day << " " << s.item;
    }
  }
  EXPECT_EQ(dayBefore("2024-03-01"), "2024-02-29");
}

}  // namespace hisabot::company
