// The sample company through the snapshot and the ready-made reports, checked against figures worked out
// from its own vouchers and masters.
#include "tools/company/company.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <map>

#include "grid/format.h"
#include "grid/query.h"
#include "intake/snapshot.h"
#include "planner/ready_reports.h"

namespace {

using company::Paise;

constexpr const char* kToday = "2025-03-31";

std::string money(Paise p) { return indian(static_cast<double>(p) / 100); }
std::string gridDate(const std::string& iso) {
  return iso.substr(8, 2) + "-" + iso.substr(5, 2) + "-" + iso.substr(0, 4);
}
// SQLite's ROUND(x, 2): halves away from zero.
std::string rounded(double x) { return indian(std::round(x * 100) / 100); }

std::string headOf(const std::string& ledger) {
  for (const char* head : {"CGST", "SGST", "IGST", "Cess"}) {
    if (ledger.ends_with(head)) return head;
  }
  return "";
}

// One voucher as the GST views see it: taxable from the sales and purchase accounts, tax per head.
struct GstFigures {
  Paise taxable = 0, total = 0;
  std::map<std::string, Paise> tax;
  Paise allTax() const {
    Paise sum = 0;
    for (const auto& [head, amount] : tax) sum += amount;
    return sum;
  }
};

GstFigures gstOf(const company::Company& c, const company::Voucher& v) {
  GstFigures f;
  Paise taxable = 0;
  std::map<std::string, Paise> heads;
  for (const auto& e : v.entries) {
    std::string parent = c.ledger(e.ledger)->parent;
    if (parent == "Sales Accounts" || parent == "Purchase Accounts") taxable += e.amount;
    if (!headOf(e.ledger).empty() && parent == "Duties & Taxes") heads[headOf(e.ledger)] += e.amount;
    if (e.ledger == v.party) f.total += e.amount;
  }
  f.taxable = std::abs(taxable);
  f.total = std::abs(f.total);
  for (const auto& [head, amount] : heads) f.tax[head] = std::abs(amount);
  return f;
}

class CompanyReports : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    auto built = buildDB(company::companyRows(company::sampleCompany()));
    ASSERT_TRUE(built.ok()) << built.err.text();
    snapshot_ = new Snapshot(std::move(built.val));
  }
  static void TearDownTestSuite() {
    delete snapshot_;
    snapshot_ = nullptr;
  }

  static FormattedGrid run(const std::string& id) {
    for (const auto& r : readyReports()) {
      if (r.ID != id) continue;
      auto res = runSQL(snapshot_->db(), r.SQL, kToday, 2000);
      EXPECT_TRUE(res.ok()) << id << ": " << res.err.text();
      return formatGrid(res.val.columns, res.val.rows);
    }
    ADD_FAILURE() << "no report " << id;
    return {};
  }

  const company::Company& c = company::sampleCompany();
  static Snapshot* snapshot_;
};

Snapshot* CompanyReports::snapshot_ = nullptr;

}  // namespace

TEST_F(CompanyReports, EveryReportFindsRows) {
  for (const auto& r : readyReports()) {
    auto res = runSQL(snapshot_->db(), r.SQL, kToday, 2000);
    ASSERT_TRUE(res.ok()) << r.ID << ": " << res.err.text();
    EXPECT_FALSE(res.val.rows.empty()) << r.ID;
    FormattedGrid g = formatGrid(res.val.columns, res.val.rows);
    auto classes = layout(res.val.columns, g.kinds, g.cells);
    EXPECT_EQ(std::count(classes.begin(), classes.end(), "F"), 1) << r.ID;
  }
}

TEST_F(CompanyReports, Debtors) {
  std::vector<std::pair<Paise, std::string>> owing;
  for (const auto& l : c.ledgers) {
    bool debtor = l.parent == "Sundry Debtors" || l.parent == "Pune Retailers";
    if (debtor && c.closing(l.name) > 0) owing.push_back({c.closing(l.name), l.name});
  }
  std::sort(owing.rbegin(), owing.rend());
  Cells expected;
  for (const auto& [amount, name] : owing) expected.push_back({name, c.ledger(name)->parent, money(amount)});
  FormattedGrid g = run("debtors");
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
  Cells expected;
  for (const auto& [month, m] : months) {
    expected.push_back({month, money(m[0]), money(m[1]), money(m[2]), money(m[3]), money(m[4])});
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
  std::vector<std::pair<double, CellRow>> rows;
  for (const auto& [name, s] : slabs) {
    rows.push_back({s.lowest,
                    {name, std::to_string(s.bills), money(s.taxable), money(s.cgst), money(s.sgst), money(s.igst),
                     money(s.total)}});
  }
  std::sort(rows.begin(), rows.end());
  Cells expected;
  for (const auto& [lowest, row] : rows) expected.push_back(row);
  EXPECT_GE(expected.size(), 4u);
  EXPECT_EQ(run("gst_rate").cells, expected);
}

TEST_F(CompanyReports, Daybook) {
  Cells expected;
  for (const auto& v : c.vouchers) {
    if (!v.counts()) continue;
    for (size_t i = 0; i < v.entries.size(); ++i) {
      const auto& e = v.entries[i];
      expected.push_back({gridDate(v.date), v.type, v.number, e.ledger, money(std::max<Paise>(e.amount, 0)),
                          money(std::max<Paise>(-e.amount, 0)), i == 0 ? v.narration : ""});
    }
  }
  ASSERT_LE(expected.size(), 2000u);
  EXPECT_EQ(run("daybook").cells, expected);
}

TEST_F(CompanyReports, SalesItem) {
  std::map<std::string, std::pair<long, Paise>> items;  // qty, amount
  for (const auto& v : c.vouchers) {
    if (v.base != "Sales" || !v.counts()) continue;
    for (const auto& line : v.items) {
      items[line.item].first += line.qty;
      items[line.item].second += line.amount;
    }
  }
  std::vector<std::pair<Paise, CellRow>> rows;
  for (const auto& [item, t] : items) {
    double average = static_cast<double>(t.second) / 100 / static_cast<double>(t.first);
    rows.push_back({t.second, {item, money(t.first * 100), rounded(average), money(t.second)}});
  }
  std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  Cells expected;
  for (const auto& [amount, row] : rows) expected.push_back(row);
  ASSERT_EQ(expected.size(), 10u);
  EXPECT_EQ(run("sales_item").cells, expected);
}

TEST_F(CompanyReports, BillsReceivable) {
  auto today = std::chrono::sys_days{std::chrono::year{2025} / 3 / 31};
  auto dayOf = [](const std::string& iso) {
    return std::chrono::sys_days{std::chrono::year{std::stoi(iso.substr(0, 4))} /
                                 static_cast<unsigned>(std::stoi(iso.substr(5, 2))) /
                                 static_cast<unsigned>(std::stoi(iso.substr(8, 2)))};
  };
  Cells expected;
  for (const auto& b : c.bills) {
    if (b.pending <= 0) continue;
    long overdue = (today - dayOf(b.due)).count();
    expected.push_back({b.party, b.ref, gridDate(b.date), gridDate(b.due), money(b.pending), std::to_string(overdue)});
  }
  FormattedGrid g = run("bills_recv");
  Cells got = g.cells;
  auto sortable = [](const std::string& dd_mm_yyyy) {
    return dd_mm_yyyy.substr(6, 4) + dd_mm_yyyy.substr(3, 2) + dd_mm_yyyy.substr(0, 2);
  };
  for (size_t i = 1; i < got.size(); ++i) {
    EXPECT_LE(sortable(got[i - 1][3]), sortable(got[i][3])) << "not in due-date order at row " << i;
  }
  // Bills due on the same day may come in either order.
  std::sort(got.begin(), got.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(got, expected);
  EXPECT_GE(expected.size(), 5u);
}
