// The sample company through the snapshot and the ready-made reports, checked against figures worked out
// from its own vouchers and masters.
#include "tools/company/company.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <set>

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
    ASSERT_TRUE(built.ok()) << built.error().msg;
    snapshot_ = new intake::Snapshot(std::move(built.value()));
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
      EXPECT_TRUE(res.ok()) << id << ": " << res.error().msg;
      if (total) grid::appendTotal(res.value(), r.Totals, false);
      return grid::formatGrid(res.value().columns, res.value().rows);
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
    ASSERT_TRUE(res.ok()) << r.ID << ": " << res.error().msg;
    EXPECT_FALSE(res.value().rows.empty()) << r.ID;
    grid::FormattedGrid g = grid::formatGrid(res.value().columns, res.value().rows);
    auto classes = grid::layout(res.value().columns, g.kinds, g.cells);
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
    int sales = signIn(c, v, "Sales"), purchases = signIn(c, v, "Purchase");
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

TEST_F(CompanyReports, MonthWiseSalesAndPurchasesAreTheRegistersTaxableValueLessNotes) {
  grid::Cells sales = company::monthWiseCells(c, "Sales");
  ASSERT_EQ(sales.size(), 12u);
  EXPECT_EQ(run("sales_month").cells, sales);
  EXPECT_EQ(run("purchase_month").cells, company::monthWiseCells(c, "Purchase"));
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
  ASSERT_TRUE(built.ok()) << built.error().msg;

  grid::Cells tb = run("ledgers", built.value().db(), true).cells;
  ASSERT_GE(tb.size(), 2u);
  EXPECT_EQ(tb[tb.size() - 2], (grid::CellRow{"Diff. in opening balances", "", "", "10.00"}));
  EXPECT_EQ(tb.back()[2], tb.back()[3]);

  grid::Cells bs = run("bs", built.value().db()).cells;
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

namespace hisabot::company {

namespace {

// A report's rows as numbers where a cell holds one, by column title.
struct Table {
  std::vector<std::string> columns;
  std::vector<grid::ValueRow> rows;

  size_t at(std::string_view title) const {
    return static_cast<size_t>(std::find(columns.begin(), columns.end(), title) - columns.begin());
  }
  std::string text(size_t row, std::string_view title) const {
    const auto* t = std::get_if<std::string>(&rows[row][at(title)]);
    return t ? *t : "";
  }
  double num(size_t row, std::string_view title) const {
    const grid::Value& v = rows[row][at(title)];
    if (const auto* i = std::get_if<int64_t>(&v)) return static_cast<double>(*i);
    const auto* d = std::get_if<double>(&v);
    return d ? *d : 0;
  }
};

Table runOn(const intake::Snapshot& s, const std::string& id, const grid::QueryBinds& binds = kBinds) {
  for (const auto& r : planner::readyReports()) {
    if (r.ID != id) continue;
    auto res = grid::runSQL(s.db(), r.SQL, binds, 5000);
    EXPECT_TRUE(res.ok()) << id << ": " << res.error().msg;
    return {res.value().columns, res.value().rows};
  }
  ADD_FAILURE() << "no report " << id;
  return {};
}

const char* const kHeads[] = {"Taxable", "IGST", "CGST", "SGST", "Cess"};

// The register's figures of the counting vouchers of one base type: taxable, IGST, CGST, SGST, cess. Debit
// notes are those raised on buyers, which GSTR-1 reports.
std::array<Paise, 5> registerTotals(const Company& c, const std::string& base, std::string_view month = "") {
  std::array<Paise, 5> t{};
  for (const auto& v : c.vouchers) {
    if (!v.counts() || v.base != base || !v.date.starts_with(month)) continue;
    GstFigures f = gstOf(c, v);
    if (base == "Debit Note" && !f.outward) continue;
    t[0] += f.taxable;
    t[1] += f.tax["IGST"];
    t[2] += f.tax["CGST"];
    t[3] += f.tax["SGST"];
    t[4] += f.tax["Cess"];
  }
  return t;
}

Paise paise(double rupees) { return std::llround(rupees * 100); }

}  // namespace

class GstReturns : public CompanyReports {};

// Every sale lands in exactly one of B2B, B2CL, B2CS and nil rated, every credit note and every debit note
// raised on a buyer in CDNR or CDNUR under its type, so the sections add up to the registers, to a paisa a
// row for the split over rates. Debit notes to suppliers are no outward supply.
TEST_F(GstReturns, SectionsAddUpToTheRegisters) {
  Table r1 = runOn(*snapshot_, "gst_r1");
  ASSERT_FALSE(r1.rows.empty());
  std::map<std::string, std::array<Paise, 5>> found;  // Sales or the note type
  for (size_t i = 0; i < r1.rows.size(); ++i) {
    std::string section = r1.text(i, "Section");
    std::string type = section == "CDNR" || section == "CDNUR" ? r1.text(i, "Note Type") : "Sales";
    for (size_t h = 0; h < 5; ++h) found[type][h] += paise(r1.num(i, kHeads[h]));
  }
  ASSERT_EQ(found.size(), 3u) << "sales, credit notes and the debit note on Patel Super Mart";
  const Paise slack = static_cast<Paise>(r1.rows.size());
  for (const auto& [type, figures] : found) {
    auto registered = registerTotals(c, type);
    for (size_t h = 0; h < 5; ++h) EXPECT_NEAR(figures[h], registered[h], slack) << type << " " << kHeads[h];
  }
  auto salesRegister = registerTotals(c, "Sales"), notesRegister = registerTotals(c, "Credit Note");

  // The HSN summary is the same sales net of returns, one row per code, each with its unit.
  Table hsn = runOn(*snapshot_, "gst_hsn");
  std::array<Paise, 5> byCode{};
  for (size_t i = 0; i < hsn.rows.size(); ++i) {
    EXPECT_NE(hsn.text(i, "HSN"), "(no HSN)") << "every item of the sample company has its code";
    for (size_t h = 0; h < 5; ++h) byCode[h] += paise(hsn.num(i, kHeads[h]));
  }
  for (size_t h = 0; h < 5; ++h) {
    // The debit note revises a price and moves no goods: it has no HSN line.
    EXPECT_NEAR(byCode[h], salesRegister[h] - notesRegister[h], static_cast<Paise>(hsn.rows.size())) << kHeads[h];
  }
}

// The same 1,41,750 invoice to an unregistered buyer in Madhya Pradesh is B2CS on 31 July 2024, under the
// 2.5 lakh limit, and B2CL on 1 August 2024, over the 1 lakh limit; a 2,83,500 invoice in June is B2CL.
// A buyer without a state is never taken for one in Maharashtra. The company's state decides what is
// inter-state, the tax heads only when Tally did not send it: a company in Madhya Pradesh has no B2CL there.
TEST_F(GstReturns, ThresholdAndPlaceOfSupplyPickTheSection) {
  auto sections = [&](const char* state) {
    grid::QueryBinds binds = kBinds;
    binds.emplace_back(":cmpstate", state);
    Table r1 = runOn(*snapshot_, "gst_r1", binds);
    std::map<std::string, std::pair<long, Paise>> found;  // section|place -> invoices, taxable
    for (size_t i = 0; i < r1.rows.size(); ++i) {
      auto& f = found[r1.text(i, "Section") + "|" + r1.text(i, "GSTIN / Place of Supply")];
      f.first += std::lround(r1.num(i, "Invoices"));
      f.second += paise(r1.num(i, "Taxable"));
      // A row of one rate carries that rate's tax, whatever other rates its invoices mix in.
      std::string rate = r1.text(i, "Rate");
      if (rate.empty()) continue;
      double tax = r1.num(i, "IGST") + r1.num(i, "CGST") + r1.num(i, "SGST");
      EXPECT_NEAR(tax, r1.num(i, "Taxable") * std::stoi(rate) / 100, 0.02 * r1.num(i, "Invoices")) << rate;
    }
    return found;
  };
  auto found = sections("Maharashtra");
  EXPECT_EQ(found["B2CL|Madhya Pradesh"], std::make_pair(2L, Paise{(270000 + 135000) * 100}));
  EXPECT_EQ(found["B2CS|Madhya Pradesh"], std::make_pair(2L, Paise{(135000 + 27000) * 100}));
  EXPECT_EQ(found["B2CS|(place of supply unknown)"], std::make_pair(1L, Paise{36000 * 100}));
  EXPECT_EQ(found["CDNUR|Madhya Pradesh"].first, 1);
  EXPECT_GT(found["Nil rated / exempt|"].second, 0);
  EXPECT_EQ(found.count("B2CS|Maharashtra"), 1u);
  EXPECT_EQ(sections(""), found) << "without the company's state, integrated tax tells";
  EXPECT_EQ(sections("Madhya Pradesh").count("B2CL|Madhya Pradesh"), 0u);
}

// 3.1's tax for a month is GSTR-1's for the same month; the credit used and carried is all the credit there
// was, what is paid covers the tax, nothing goes below nought, and a month starts with the last one's excess.
// Tax under reverse charge (the GTA freight of July) is paid in cash and its credit is eligible.
TEST_F(GstReturns, ThreeBAgreesWithGstr1AndSetsOffInOrder) {
  Company august = c;
  std::erase_if(august.vouchers, [](const Voucher& v) { return !v.date.starts_with("2024-08"); });
  auto built = intake::buildDB(companyRows(august));
  ASSERT_TRUE(built.ok()) << built.error().msg;
  Table r1 = runOn(built.value(), "gst_r1"), augustReturn = runOn(built.value(), "gst_3b");
  std::array<Paise, 5> outward{};
  for (size_t i = 0; i < r1.rows.size(); ++i) {
    int sign = r1.text(i, "Note Type") == "Credit Note" ? -1 : 1;
    if (r1.text(i, "Section") == "Nil rated / exempt") continue;
    for (size_t h = 0; h < 5; ++h) outward[h] += sign * paise(r1.num(i, kHeads[h]));
  }
  ASSERT_FALSE(augustReturn.rows.empty());
  ASSERT_EQ(augustReturn.text(0, "Item"), "3.1(a) Outward taxable supplies");
  for (size_t h = 0; h < 5; ++h) {
    EXPECT_NEAR(paise(augustReturn.num(0, kHeads[h])), outward[h], static_cast<Paise>(r1.rows.size())) << kHeads[h];
  }

  Table year = runOn(*snapshot_, "gst_3b");
  std::map<std::string, std::map<std::string, std::array<double, 5>>> months;  // month -> item -> figures
  for (size_t i = 0; i < year.rows.size(); ++i) {
    auto& f = months[year.text(i, "Month")][year.text(i, "Item")];
    for (size_t h = 0; h < 5; ++h) f[h] = year.num(i, kHeads[h]);
  }
  ASSERT_EQ(months.size(), 12u);
  std::array<double, 5> carried{};
  bool someCarried = false;
  for (auto& [month, figures] : months) {
    SCOPED_TRACE(month);
    auto& m = figures;  // clang's lambdas cannot capture a structured binding
    auto sum = [&](const char* item) { return m[item][1] + m[item][2] + m[item][3] + m[item][4]; };
    double used = sum("Paid from IGST credit") + sum("Paid from CGST credit") + sum("Paid from SGST credit") +
                  sum("Paid from Cess credit");
    EXPECT_NEAR(sum("Credit brought forward") + sum("4 Eligible ITC"), used + sum("Credit carried forward"), 0.05);
    for (size_t h = 1; h < 5; ++h) {
      EXPECT_NEAR(m["Credit brought forward"][h], carried[h], 0.01) << kHeads[h];
      double paid = m["Paid from IGST credit"][h] + m["Paid from CGST credit"][h] + m["Paid from SGST credit"][h] +
                    m["Paid from Cess credit"][h] + m["Tax payable in cash"][h];
      double owed = m["3.1(a) Outward taxable supplies"][h] + m["3.1(d) Inward supplies under reverse charge"][h];
      EXPECT_NEAR(paid, owed, 0.05) << kHeads[h];
      for (const auto& [item, f] : m) EXPECT_GE(f[h], -0.005) << item << " " << kHeads[h];
      carried[h] = m["Credit carried forward"][h];
      someCarried = someCarried || carried[h] > 0;
    }
    // Integrated tax credit goes first: while some is left, no central or state credit is touched.
    if (m["Credit carried forward"][1] > 0) {
      EXPECT_EQ(sum("Paid from CGST credit") + sum("Paid from SGST credit"), 0);
    }
    // Central and state credit never pay each other's tax.
    EXPECT_EQ(m["Paid from CGST credit"][3], 0);
    EXPECT_EQ(m["Paid from SGST credit"][2], 0);
  }
  EXPECT_TRUE(someCarried) << "the sample year has a month whose credit exceeds its tax";
  for (const auto& [month, m] : months) {
    const auto& rcm = m.at("3.1(d) Inward supplies under reverse charge");
    EXPECT_EQ(rcm[2], month == "2024-07" ? 500 : 0) << month;
    EXPECT_EQ(rcm[3], month == "2024-07" ? 500 : 0) << month;
    EXPECT_EQ(rcm[1], 0) << month;
  }
}

}  // namespace hisabot::company

namespace hisabot::company {

// Every row is a rate the sample's sales lines charge and carries that rate's tax, though most bills mix
// items of several rates; the rows add up to the sales register.
TEST_F(GstReturns, RateWiseIsTheRateOfEachLine) {
  std::set<std::string> charged;
  for (const auto& it : c.items) charged.insert(std::to_string(it.gstRate) + "%");
  Table g = runOn(*snapshot_, "gst_rate");
  ASSERT_GE(g.rows.size(), 4u);
  const char* const heads[] = {"Taxable", "CGST", "SGST", "IGST"};
  std::array<Paise, 4> sum{};
  for (size_t i = 0; i < g.rows.size(); ++i) {
    const std::string rate = g.text(i, "GST Rate");
    SCOPED_TRACE(rate);
    EXPECT_TRUE(charged.count(rate));
    EXPECT_EQ(g.text(i, "Note"), "") << "every line has its item's rate";
    const double tax = g.num(i, "CGST") + g.num(i, "SGST") + g.num(i, "IGST");
    EXPECT_NEAR(tax, g.num(i, "Taxable") * std::stod(rate) / 100, 0.01 * g.num(i, "Bills")) << "a paisa a bill";
    for (size_t h = 0; h < 4; ++h) sum[h] += paise(g.num(i, heads[h]));
  }
  Paise taxable = 0, cgst = 0, sgst = 0, igst = 0;
  for (const auto& v : c.vouchers) {
    if (v.base != "Sales" || !v.counts()) continue;
    GstFigures f = gstOf(c, v);
    taxable += f.taxable;
    cgst += f.tax["CGST"];
    sgst += f.tax["SGST"];
    igst += f.tax["IGST"];
  }
  const Paise slack = static_cast<Paise>(g.rows.size());
  EXPECT_NEAR(sum[0], taxable, slack);
  EXPECT_NEAR(sum[1], cgst, slack);
  EXPECT_NEAR(sum[2], sgst, slack);
  EXPECT_NEAR(sum[3], igst, slack);
}

// One invoice of a 5% and an 18% line splits into two rows that add up to it, whether its rates come from
// its items or, without stock lines, from its sales ledgers; a bill rate worked out from the whole tax
// (9.6%) was never charged.
TEST_F(GstReturns, AMixedRateInvoiceSplitsByRate) {
  const char* rice = "Basmati Rice 25 Kg";
  const char* soap = "Detergent Powder 1 Kg";
  Voucher mixed{9001, "2024-05-10", "Sales", "Sales", "MIX/1", "Sharma Kirana Stores", "27ABCPS1234F1Z5", "", "",
                false, false,
                {{"Sharma Kirana Stores", 3562000}, {"Sales @ 5%", -2100000}, {"Sales @ 18%", -1150000},
                 {"Output CGST", -156000}, {"Output SGST", -156000}},
                {{rice, 10, 210000, 2100000}, {soap, 100, 11500, 1150000}}};
  const grid::Cells expected{{"5%", "1", "21,000.00", "525.00", "525.00", "", "22,050.00", ""},
                             {"18%", "1", "11,500.00", "1,035.00", "1,035.00", "", "13,570.00", ""}};
  for (bool items : {true, false}) {
    SCOPED_TRACE(items ? "stock lines" : "ledgers only");
    Company one = c;
    one.vouchers = {mixed};
    if (!items) one.vouchers[0].items.clear();
    auto built = intake::buildDB(companyRows(one));
    ASSERT_TRUE(built.ok()) << built.error().msg;
    EXPECT_EQ(run("gst_rate", built.value().db()).cells, expected);
  }
}

// An item never given an HSN code keeps its figures under "(no HSN)", so the summary still adds up.
TEST_F(GstReturns, ItemWithoutHsnKeepsItsFigures) {
  Company noCode = c;
  noCode.items.front().hsn.clear();
  auto built = intake::buildDB(companyRows(noCode));
  ASSERT_TRUE(built.ok()) << built.error().msg;
  Table with = runOn(*snapshot_, "gst_hsn"), without = runOn(built.value(), "gst_hsn");
  ASSERT_EQ(without.rows.size(), with.rows.size());
  size_t last = without.rows.size() - 1;
  EXPECT_EQ(without.text(last, "HSN"), "(no HSN)");
  EXPECT_EQ(without.text(last, "Description"), noCode.items.front().name);
  for (const char* head : kHeads) {
    double total = 0, totalWith = 0;
    for (size_t i = 0; i < with.rows.size(); ++i) {
      total += without.num(i, head);
      totalWith += with.num(i, head);
    }
    EXPECT_NEAR(total, totalWith, 0.01) << head;
  }
}

}  // namespace hisabot::company
