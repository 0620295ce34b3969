// Report figures from the company model, independent of the exports, the snapshot and the queries.
#include "tools/company/figures.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace hisabot::company {
namespace {

// SQLite's ROUND(x, 2): halves away from zero.
std::string rounded(double x) { return grid::amountCell(std::round(x * 100) / 100); }

// Returns the tax head that the ledger name ends with, trying CGST, SGST, IGST and Cess in that
// order; for example "Output CGST" gives "CGST". Returns "" when no head matches.
std::string headOf(const std::string& ledger) {
  for (const char* head : {"CGST", "SGST", "IGST", "Cess"}) {
    if (ledger.ends_with(head)) return head;
  }
  return "";
}

// Reads fixed positions of a YYYY-MM-DD string: the year from characters 0–3, the month from 5–6
// and the day from 8–9. std::stoi throws if a field has no digits.
std::chrono::sys_days dayOf(const std::string& iso) {
  return std::chrono::sys_days{std::chrono::year{std::stoi(iso.substr(0, 4))} /
                               static_cast<unsigned>(std::stoi(iso.substr(5, 2))) /
                               static_cast<unsigned>(std::stoi(iso.substr(8, 2)))};
}

}  // namespace

// Converts paise to rupees as a double before formatting, so 15000000 paise renders as
// 1,50,000.00.
std::string money(Paise p) { return grid::amountCell(static_cast<double>(p) / 100); }

std::string gridDate(const std::string& iso) { return grid::dateCell(iso); }

// Adds up every head in the map. A voucher with no tax heads gives 0.
Paise GstFigures::allTax() const {
  Paise sum = 0;
  for (const auto& [head, amount] : tax) sum += amount;
  return sum;
}

// Makes one pass over the entries, where debits are positive. Taxable is the net of the sales and
// purchase account entries, and total is the net of the party's entries. Each head is also netted
// while its sign is kept. Example: party debit 11800, sales credit -10000, CGST -900 and SGST -900
// give taxable 10000, CGST 900, SGST 900 and total 11800.
GstFigures gstOf(const Company& c, const Voucher& v) {
  GstFigures f;
  Paise taxable = 0;
  std::map<std::string, Paise> heads;
  for (const auto& e : v.entries) {
    std::string parent = c.ledger(e.ledger)->parent;
    if (parent == "Sales Accounts" || parent == "Purchase Accounts") taxable += e.amount;
    f.outward = f.outward || parent == "Sales Accounts";
    // A tax head is counted only when the ledger name ends in a head and the ledger sits directly
    // under Duties & Taxes.
    if (!headOf(e.ledger).empty() && parent == "Duties & Taxes") heads[headOf(e.ledger)] += e.amount;
    if (e.ledger == v.party) f.total += e.amount;
  }
  // Absolute values make sales, which are credits, and purchases, which are debits, both read as
  // positive. When the fallback applies, a total of 11800 with 1800 tax gives taxable 10000. If
  // the tax is larger than the total, taxable is clamped to 0.
  f.total = std::abs(f.total);
  for (const auto& [head, amount] : heads) f.tax[head] = std::abs(amount);
  // A bill booked to no sales or purchase account (freight, say) is taxable at its value less its tax.
  f.taxable = taxable ? std::abs(taxable) : std::max<Paise>(f.total - f.allTax(), 0);
  return f;
}

// A voucher of the base itself counts 1. A credit note counts -1 in sales and 0 in purchases. A
// debit note counts only when its outward flag matches the base: in sales it adds 1, and in
// purchases a non-outward note gives -1. Every other base counts 0.
int signIn(const Company& c, const Voucher& v, const std::string& base) {
  if (v.base == base) return 1;
  bool sales = base == "Sales";
  if (v.base == "Credit Note") return sales ? -1 : 0;
  if (v.base != "Debit Note") return 0;
  return gstOf(c, v).outward == sales ? (sales ? 1 : -1) : 0;
}

// Keeps ledgers that fall within Sundry Debtors and have a positive (debit) closing. Sorting
// through reverse iterators puts the (amount, name) pairs in descending order: larger balances
// come first, and equal balances appear in reverse name order.
grid::Cells debtorsCells(const Company& c) {
  std::vector<std::pair<Paise, std::string>> owing;
  for (const auto& l : c.ledgers) {
    if (c.within(l.parent, "Sundry Debtors") && c.closing(l.name) > 0) owing.push_back({c.closing(l.name), l.name});
  }
  std::sort(owing.rbegin(), owing.rend());
  grid::Cells out;
  for (const auto& [amount, name] : owing) out.push_back({name, c.ledger(name)->parent, money(amount)});
  return out;
}

// Builds one row per entry of each counted voucher, in stored order. A positive amount fills the
// debit column and a negative one fills the credit column, so -500 paise shows 0.00 and 5.00. Only
// the voucher's first row carries the narration.
grid::Cells daybookCells(const Company& c) {
  grid::Cells out;
  for (const auto& v : c.vouchers) {
    if (!v.counts()) continue;
    for (size_t i = 0; i < v.entries.size(); ++i) {
      const auto& e = v.entries[i];
      out.push_back({gridDate(v.date), v.type, v.number, e.ledger, money(std::max<Paise>(e.amount, 0)),
                     money(std::max<Paise>(-e.amount, 0)), i == 0 ? v.narration : ""});
    }
  }
  return out;
}

// Totals the billed quantity and amount per item over the counted Sales vouchers. The map keys the
// items by name.
grid::Cells salesItemCells(const Company& c) {
  std::map<std::string, std::pair<long, Paise>> items;  // billed qty, amount
  for (const auto& v : c.vouchers) {
    if (v.base != "Sales" || !v.counts()) continue;
    for (const auto& line : v.items) {
      items[line.item].first += line.qty;
      items[line.item].second += line.amount;
    }
  }
  std::vector<std::pair<Paise, grid::CellRow>> rows;
  for (const auto& [item, t] : items) {
    // The average rate is in rupees per unit. For example, 4 units worth 100000 paise give 250.00.
    // The quantity is shown through money() after multiplying by 100, so 4 renders as 4.00.
    double average = static_cast<double>(t.second) / 100 / static_cast<double>(t.first);
    rows.push_back({t.second, {item, money(t.first * 100), rounded(average), money(t.second)}});
  }
  // Orders the rows by amount, largest first.
  std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  grid::Cells out;
  for (const auto& [amount, row] : rows) out.push_back(row);
  return out;
}

// Takes the bills pending at the end of `through` and drops any with no positive balance. Overdue
// days are asOf minus the due date. With asOf 2024-04-10, a bill due 2024-04-01 is 9 days overdue.
// A bill due 2024-04-15 gives -5, which shows as 5 days left. A bill due on asOf shows "0" days
// left.
grid::Cells billsReceivableCells(const Company& c, const std::string& asOf, std::string_view through) {
  grid::Cells out;
  for (const auto& b : c.billsFromAllocations(through)) {
    if (b.pending <= 0) continue;
    long overdue = (dayOf(asOf) - dayOf(b.due)).count();
    out.push_back({b.party, b.ref, gridDate(b.date), gridDate(b.due), money(b.pending),
                   overdue > 0 ? std::to_string(overdue) : "", overdue > 0 ? "" : std::to_string(-overdue)});
  }
  // Sorts whole rows as strings, so the party and then the reference decide the order.
  std::sort(out.begin(), out.end());
  return out;
}

// Uses only counted vouchers whose base is exactly `base`. The voucher's own GSTIN wins, and the
// party ledger's GSTIN fills in when the voucher's is empty.
grid::Cells gstRegisterCells(const Company& c, const std::string& base) {
  std::vector<std::pair<std::pair<std::string, std::string>, grid::CellRow>> rows;
  for (const auto& v : c.vouchers) {
    if (v.base != base || !v.counts()) continue;
    GstFigures f = gstOf(c, v);
    std::string gstin = v.gstin.empty() ? c.ledger(v.party)->gstin : v.gstin;
    // operator[] on the tax map yields 0 for a head the voucher lacks.
    rows.push_back({{v.date, v.number},
                    {gridDate(v.date), v.number, v.party, gstin, money(f.taxable), money(f.tax["CGST"]),
                     money(f.tax["SGST"]), money(f.tax["IGST"]), money(f.tax["Cess"]), money(f.total)}});
  }
  // The key is the ISO date, then the voucher number, both compared as strings. A stable sort
  // keeps the voucher order when keys are equal.
  std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  grid::Cells out;
  for (const auto& [key, row] : rows) out.push_back(row);
  return out;
}

// Skips stock with zero quantity and zero value. The rate is value over quantity in rupees, and 0
// when the quantity is 0.
grid::Cells stockCells(const Company& c) {
  std::vector<std::pair<Paise, grid::CellRow>> rows;
  for (const auto& s : c.stock) {
    if (s.qty == 0 && s.value == 0) continue;
    const Item& it = *c.item(s.item);
    double rate = s.qty ? static_cast<double>(s.value) / 100 / s.qty : 0;
    rows.push_back({s.value, {s.item, it.group, money(s.qty * 100), it.unit, rounded(rate), money(s.value)}});
  }
  // Orders by value, largest first. The stable sort keeps the c.stock order for equal values.
  std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  grid::Cells out;
  for (const auto& [value, row] : rows) out.push_back(row);
  return out;
}

// Groups by the "YYYY-MM" prefix, so the map yields months in calendar order. Uncounted vouchers
// get sign 0 and are skipped. Notes add with their sign, but only vouchers of the base itself add
// to the bill count.
grid::Cells monthWiseCells(const Company& c, const std::string& base) {
  struct Month {
    int bills = 0;
    Paise taxable = 0, tax = 0, total = 0;
  };
  std::map<std::string, Month> months;
  for (const auto& v : c.vouchers) {
    int sign = v.counts() ? signIn(c, v, base) : 0;
    if (!sign) continue;
    GstFigures f = gstOf(c, v);
    Month& m = months[v.date.substr(0, 7)];
    m.bills += v.base == base;
    m.taxable += sign * f.taxable;
    m.tax += sign * f.allTax();
    m.total += sign * f.total;
  }
  grid::Cells out;
  for (const auto& [month, m] : months) {
    out.push_back({gridDate(month), std::to_string(m.bills), money(m.taxable), money(m.tax), money(m.total)});
  }
  return out;
}

// Group closings are debit-positive, so incomes are negated. Example: sales -100000, purchases
// 60000, opening stock 20000 and closing stock 30000 give gross profit 100000 + 30000 - 20000 -
// 60000 = 50000. Opening stock is each item's cost times its opening quantity.
FinalAccounts finalAccounts(const Company& c, std::string_view through) {
  auto closings = c.closings(through);
  auto stock = c.stockThrough(through);
  auto group = [&](const char* name) { return c.groupClosing(name, closings, stock); };
  FinalAccounts f;
  for (const auto& it : c.items) f.openingStock += it.cost * it.openingQty;
  for (const auto& s : stock) f.closingStock += s.value;
  f.grossProfit = -group("Sales Accounts") - group("Direct Incomes") + f.closingStock - f.openingStock -
                  group("Purchase Accounts") - group("Direct Expenses");
  // Indirect incomes are negative balances, so subtracting them adds them to the profit.
  f.netProfit = f.grossProfit - group("Indirect Incomes") - group("Indirect Expenses");
  return f;
}

// Scans rows in order and takes only rows with at least four cells. In each row the left label is
// checked before the right one. The first match wins, and "" is returned when nothing matches.
std::string sideAmount(const grid::Cells& cells, const std::string& label) {
  for (const auto& row : cells) {
    if (row.size() >= 4 && row[0] == label) return row[1];
    if (row.size() >= 4 && row[2] == label) return row[3];
  }
  return "";
}

}  // namespace hisabot::company
