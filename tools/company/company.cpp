// The sample company: Shree Ganesh Traders, a wholesale grocery and FMCG trader in Pune, over FY 2024-25.
#include "tools/company/company.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <deque>
#include <functional>
#include <map>
#include <random>

#include "base/dates.h"

namespace hisabot::company {
namespace {

using namespace std::chrono;

// Amounts are held in paise, so a rupee figure times kRupee gives paise: 45000 * kRupee is
// 4500000.
constexpr Paise kRupee = 100;
constexpr const char* kHomeState = "Maharashtra";
constexpr const char* kBank = "HDFC Bank Current A/c";
constexpr const char* kCash = "Cash";

// Builds a zero-padded document number, e.g. numbered("SGT/24-25/", 7, 3) gives "SGT/24-25/007"; a
// wider number is not cut down, but anything past 31 characters is lost to the buffer.
std::string numbered(const std::string& prefix, int n, int width) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%s%0*d", prefix.c_str(), width, n);
  return buf;
}

// Paise rounded to the nearest whole rupee, halves up (amounts here are never negative).
Paise wholeRupees(Paise p) { return (p + kRupee / 2) / kRupee * kRupee; }
// Percent of an amount in paise, rounded half up: percentOf(10000, 18) is (180000 + 50) / 100 =
// 1800.
Paise percentOf(Paise base, int percent) { return (base * percent + 50) / 100; }
// Half of a percent, used for each of CGST and SGST: halfPercentOf(10000, 5) is (50000 + 100) /
// 200 = 250, so both halves together equal the full 5%.
Paise halfPercentOf(Paise base, int percent) { return (base * percent + 100) / 200; }

// A portable generator: std::mt19937's sequence is fixed by the standard, distributions are not.
class Random {
 public:
  // Draws from the inclusive range lo..hi by taking the raw output modulo the range size, e.g.
  // between(1, 3) is 1 + (x % 3); hi must not be below lo.
  int between(int lo, int hi) { return lo + static_cast<int>(gen_() % static_cast<unsigned>(hi - lo + 1)); }
  // chance(25) is true when a draw from 1..100 lands at 25 or below.
  bool chance(int percent) { return between(1, 100) <= percent; }

 private:
  // The seed is fixed, so every build makes the same books as long as the draws are made in the
  // same order; adding or moving one draw changes every later voucher.
  std::mt19937 gen_{20240401};
};

// A trading party as the builder needs it: its ledger group, tax registration, state, credit terms
// and opening balance.
struct Party {
  std::string name, group, gstin, state;
  // Added to a bill's date to give its due date.
  int creditDays;
  Paise opening;     // debit positive
  bool ledgerGstin;  // false: the GSTIN is entered on the vouchers only
};

// Built once and never changed, so references into it stay valid for the whole run, which the
// lambdas queued by plan() rely on.
const std::vector<Party>& parties() {
  static const std::vector<Party> list{
      {"Sharma Kirana Stores", "Sundry Debtors", "27ABCPS1234F1Z5", "Maharashtra", 30, 45000 * kRupee, true},
      {"Gupta General Traders", "Sundry Debtors", "27AAGFG5678K1Z2", "Maharashtra", 45, 62500 * kRupee, true},
      {"Patel Super Mart", "Sundry Debtors", "24AAHCP9012L1Z8", "Gujarat", 30, 38000 * kRupee, true},
      {"Reddy Provision Centre", "Sundry Debtors", "29AAKPR3456M1Z4", "Karnataka", 60, 0, true},
      {"Joshi Retail LLP", "Sundry Debtors", "27AAJFJ7890N1Z1", "Maharashtra", 30, 27500 * kRupee, false},
      {"Verma Stores", "Sundry Debtors", "23AAEPV2345P1Z6", "Madhya Pradesh", 45, 0, true},
      {"Ramesh Kirana", "Sundry Debtors", "", "Maharashtra", 15, 8500 * kRupee, true},
      {"Hindustan Distributors Pvt Ltd", "Sundry Creditors", "27AABCH1111A1Z9", "Maharashtra", 30, -72000 * kRupee,
       true},
      {"Deccan Foods Wholesale", "Sundry Creditors", "27AADFD2222B1Z3", "Maharashtra", 21, -55000 * kRupee, true},
      {"Gujarat Agro Suppliers", "Sundry Creditors", "24AAFCG3333C1Z7", "Gujarat", 30, 0, true},
      {"Coastal Beverages Pvt Ltd", "Sundry Creditors", "29AACCC4444D1Z1", "Karnataka", 15, -41000 * kRupee, true},
      {"Sai Packaging Works", "Sundry Creditors", "", "Maharashtra", 30, 0, true},
      // Unregistered buyers out of the state: one whose state is on the ledger, one whose state was never entered.
      {"Agarwal Sweets Indore", "Sundry Debtors", "", "Madhya Pradesh", 30, 0, true},
      {"Om Sai Caterers", "Sundry Debtors", "", "", 15, 0, true},
      // An unregistered goods transport agency: its freight bears tax under reverse charge.
      {"Shivam Roadlines", "Sundry Creditors", "", "Maharashtra", 30, 0, true},
  };
  return list;
}

// The debtors come first in parties().
constexpr int kDebtors = 7;

// Linear search by name; any name not in parties(), including the cash ledger's own name, gives
// the cash party, which has no GSTIN and sits in the home state.
const Party& partyNamed(std::string_view name) {
  for (const auto& p : parties()) {
    if (p.name == name) return p;
  }
  static const Party cash{kCash, "Cash-in-Hand", "", kHomeState, 0, 0, true};
  return cash;
}

// The supplier name must equal a creditor's name in parties() for purchase() to reorder this item.
struct StockedItem {
  Item item;
  std::string supplier;
};

// Items bought and sold by the random monthly events; their opening quantity also becomes the
// stock level each purchase refills to.
const std::vector<StockedItem>& stockedItems() {
  static const std::vector<StockedItem> list{
      {{"Basmati Rice 25 Kg", "Groceries", "Bag", 5, 0, 1850 * kRupee, 2100 * kRupee, 400, "1006"}, "Deccan Foods Wholesale"},
      {{"Sugar 50 Kg", "Groceries", "Bag", 5, 0, 1950 * kRupee, 2150 * kRupee, 300, "1701"}, "Deccan Foods Wholesale"},
      {{"Toor Dal 30 Kg", "Groceries", "Bag", 5, 0, 3600 * kRupee, 3950 * kRupee, 200, "0713"}, "Gujarat Agro Suppliers"},
      {{"Groundnut Oil 15 L", "Edible Oils", "Tin", 5, 0, 2450 * kRupee, 2700 * kRupee, 250, "1508"}, "Gujarat Agro Suppliers"},
      {{"Pure Ghee 1 L", "Dairy", "Pcs", 12, 0, 540 * kRupee, 610 * kRupee, 1200, "0405"}, "Hindustan Distributors Pvt Ltd"},
      {{"Dry Fruit Mix 1 Kg", "Dry Fruits", "Pkt", 12, 0, 780 * kRupee, 900 * kRupee, 500, "0813"}, "Gujarat Agro Suppliers"},
      {{"Detergent Powder 1 Kg", "Household", "Pkt", 18, 0, 95 * kRupee, 115 * kRupee, 3000, "3402"},
       "Hindustan Distributors Pvt Ltd"},
      {{"Toothpaste 150 g", "Personal Care", "Pcs", 18, 0, 62 * kRupee, 78 * kRupee, 4000, "3306"},
       "Hindustan Distributors Pvt Ltd"},
      {{"Cream Biscuits 12 Pk", "Snacks", "Box", 18, 0, 210 * kRupee, 250 * kRupee, 1500, "1905"}, "Deccan Foods Wholesale"},
      {{"Cola 300 ml x 24", "Beverages", "Crate", 28, 12, 480 * kRupee, 580 * kRupee, 600, "2202"},
       "Coastal Beverages Pvt Ltd"},
  };
  return list;
}

// Sold only on the invoices plan() names, so the random sales and purchases stay as they were.
const std::vector<Item>& namedItems() {
  // Kept apart from stockedItems() so that sale() and purchase() draw from an unchanged list and
  // the random sequence does not shift.
  static const std::vector<Item> list{
      {"Cashew Kernels 10 Kg", "Dry Fruits", "Tin", 5, 0, 8000 * kRupee, 9000 * kRupee, 120, "0801"},
      // Loose flour, not pre-packed: exempt.
      {"Loose Wheat Flour 50 Kg", "Groceries", "Bag", 0, 0, 1500 * kRupee, 1650 * kRupee, 200, "1101"},
  };
  return list;
}

// Each group names its parent; Company::within() walks these links up to Primary, so a sub-group
// such as the one under Sundry Debtors counts in every group above it.
std::vector<Group> standardGroups() {
  return {
      {"Branch / Divisions", "Primary"},
      {"Capital Account", "Primary"},
      {"Current Assets", "Primary"},
      {"Current Liabilities", "Primary"},
      {"Direct Expenses", "Primary"},
      {"Direct Incomes", "Primary"},
      {"Fixed Assets", "Primary"},
      {"Indirect Expenses", "Primary"},
      {"Indirect Incomes", "Primary"},
      {"Investments", "Primary"},
      {"Loans (Liability)", "Primary"},
      {"Misc. Expenses (ASSET)", "Primary"},
      {"Purchase Accounts", "Primary"},
      {"Sales Accounts", "Primary"},
      {"Suspense A/c", "Primary"},
      {"Reserves & Surplus", "Capital Account"},
      {"Bank Accounts", "Current Assets"},
      {"Cash-in-Hand", "Current Assets"},
      {"Deposits (Asset)", "Current Assets"},
      {"Loans & Advances (Asset)", "Current Assets"},
      {"Stock-in-Hand", "Current Assets"},
      {"Sundry Debtors", "Current Assets"},
      {"Duties & Taxes", "Current Liabilities"},
      {"Provisions", "Current Liabilities"},
      {"Sundry Creditors", "Current Liabilities"},
      {"Bank OD A/c", "Loans (Liability)"},
      {"Secured Loans", "Loans (Liability)"},
      {"Unsecured Loans", "Loans (Liability)"},
      {"Pune Retailers", "Sundry Debtors"},
  };
}

// Tally's predefined voucher types are their own parents; user-made types hang below one of them.
std::vector<VoucherType> standardVoucherTypes() {
  // Each predefined type is listed as its own parent.
  std::vector<VoucherType> list;
  for (const char* name : {"Attendance", "Contra", "Credit Note", "Debit Note", "Delivery Note", "Job Work In Order",
                           "Job Work Out Order", "Journal", "Material In", "Material Out", "Memorandum", "Payment",
                           "Payroll", "Physical Stock", "Purchase", "Purchase Order", "Receipt", "Receipt Note",
                           "Rejections In", "Rejections Out", "Reversing Journal", "Sales", "Sales Order",
                           "Stock Journal"}) {
    // The two user-made types below point at Sales and Purchase, which the builder mirrors by
    // setting Voucher::base.
    list.push_back({name, name});
  }
  list.push_back({"Tax Invoice", "Sales"});
  list.push_back({"Purchase GST", "Purchase"});
  return list;
}

// The taxed rates that get their own sales and purchase ledgers; the exempt sales ledger is added
// separately.
const int kRates[] = {5, 12, 18, 28};

// Rate 0 gives the exempt ledger's name, so a zero-rated item posts to the ledger added after the
// rated ones.
std::string salesLedger(int rate) { return rate ? "Sales @ " + std::to_string(rate) + "%" : "Sales Exempt"; }
std::string purchaseLedger(int rate) { return "Purchase @ " + std::to_string(rate) + "%"; }

// A ledger with only name, parent and opening set; a positive opening is a debit balance.
Ledger led(std::string name, std::string parent, Paise opening = 0) {
  Ledger l;
  l.name = std::move(name);
  l.parent = std::move(parent);
  l.opening = opening;
  return l;
}

// Takes the ledger by value and returns it with its GST rate set.
Ledger rated(Ledger l, int rate) {
  l.gstRate = rate;
  return l;
}

// A tax ledger under Duties & Taxes; an empty duty leaves the tax head unset, as for the older
// cess ledger.
Ledger taxLedger(std::string name, std::string duty, std::string taxType) {
  Ledger l = led(std::move(name), "Duties & Taxes");
  l.duty = std::move(duty);
  l.taxType = std::move(taxType);
  return l;
}

// The capital ledger's opening stays zero here and is filled in by build() to balance the opening
// books.
std::vector<Ledger> standardLedgers() {
  std::vector<Ledger> list{
      led("Profit & Loss A/c", "Primary"),
      led("Ganesh Deshmukh Capital A/c", "Capital Account"),
      led("Furniture & Fixtures", "Fixed Assets", 180000 * kRupee),
      led("Computers", "Fixed Assets", 95000 * kRupee),
      led("Delivery Van", "Fixed Assets", 650000 * kRupee),
      led("HDFC Vehicle Loan", "Secured Loans", -420000 * kRupee),
      led(kBank, "Bank Accounts", 1500000 * kRupee),
      led("State Bank of India", "Bank Accounts", 120000 * kRupee),
      led(kCash, "Cash-in-Hand", 85000 * kRupee),
      taxLedger("Output CGST", "Central Tax", "GST"),
      taxLedger("Output SGST", "State Tax", "GST"),
      taxLedger("Output IGST", "Integrated Tax", "GST"),
      taxLedger("Output Cess", "Cess", "GST"),
      taxLedger("Input CGST", "Central Tax", "GST"),
      taxLedger("Input SGST", "State Tax", "GST"),
      taxLedger("Input IGST", "Integrated Tax", "GST"),
      // An older ledger whose duty head was never set: only its name tells.
      taxLedger("Input Cess", "", "GST"),
      taxLedger("TDS Payable", "", "Others"),
      led("Salary Payable", "Provisions"),
      led("Freight Inward", "Direct Expenses"),
      led("Loading & Unloading", "Direct Expenses"),
      led("Rent", "Indirect Expenses"),
      led("Salary", "Indirect Expenses"),
      led("Electricity Charges", "Indirect Expenses"),
      led("Telephone & Internet", "Indirect Expenses"),
      led("Office Expenses", "Indirect Expenses"),
      led("Advertisement", "Indirect Expenses"),
      led("Packing Expenses", "Indirect Expenses"),
      led("Bank Charges", "Indirect Expenses"),
      led("Depreciation", "Indirect Expenses"),
      led("Discount Received", "Indirect Incomes"),
  };
  // One sales and one purchase ledger per rate in kRates, named to match salesLedger() and
  // purchaseLedger() so vouchers can post to them by name.
  for (int rate : kRates) list.push_back(rated(led(salesLedger(rate), "Sales Accounts"), rate));
  for (int rate : kRates) list.push_back(rated(led(purchaseLedger(rate), "Purchase Accounts"), rate));
  // The exempt sales ledger; no exempt purchase ledger is made.
  list.push_back(rated(led(salesLedger(0), "Sales Accounts"), 0));
  for (const auto& p : parties()) {
    // A small Pune shop sits in a sub-group of the debtors.
    Ledger l = led(p.name, p.name == "Ramesh Kirana" ? "Pune Retailers" : p.group, p.opening);
    // A party whose GSTIN is kept off the ledger still has it copied onto each voucher by add(),
    // which reads it from parties().
    l.gstin = p.ledgerGstin ? p.gstin : "";
    l.state = p.state;
    list.push_back(l);
  }
  return list;
}

// One unpaid or part-paid bill of a party, kept in date order in Builder::bills_.
struct OpenBill {
  std::string ref;
  sys_days date, due;
  Paise amount;  // still pending, positive
};

// Quantity and value held of one item; value falls in proportion to quantity on every issue, so
// value / qty is the running average cost.
struct StockState {
  int qty = 0;
  Paise value = 0;
  int target = 0;  // the level a purchase fills up to
};

// The year, one event at a time in date order, keeping stock, open bills and cash as it goes.
class Builder {
 public:
  // Runs the whole year once and moves the company out, so a Builder is used for a single build.
  Company build();

 private:
  using Event = std::pair<int, std::function<void(sys_days)>>;  // day of month, action

  // Queues the events of one month; the random draws made while queuing happen at planning time,
  // and those inside the actions happen later as they run.
  void plan(std::vector<Event>& events, int monthIndex);
  template <class At>
  void namedEvents(int monthIndex, At& at);
  void sale(sys_days d, const Party& p);
  // A named quantity of one item at its list price.
  void namedSale(sys_days d, const std::string& party, const std::string& item, int qty);
  void invoice(sys_days d, const Party& p, std::vector<ItemLine> items, const std::map<int, Paise>& taxable,
               const std::map<int, Paise>& cessable);
  void purchase(sys_days d, const Party& supplier);
  void creditNote(sys_days d);
  // Takes back `qty` of the first line of the sale at `original`.
  void returnGoods(sys_days d, const Voucher& original, int qty);
  // The latest sale to a party, returned in part.
  void namedReturn(sys_days d, const std::string& party, int qty);
  void debitNote(sys_days d);
  // A price revised upwards after the latest sale to a party: a debit note on the buyer.
  void revisedPrice(sys_days d, const std::string& party);
  void receipt(sys_days d, const Party& p, int graceDays);
  void payment(sys_days d, const Party& p);
  void expense(sys_days d, const std::string& ledger, Paise amount, const std::string& from, const std::string& note);
  void rent(sys_days d);
  void tdsDeposit(sys_days d);
  void contra(sys_days d);
  void packing(sys_days d);
  void reverseChargeFreight(sys_days d);
  void samples(sys_days d);
  void depreciation(sys_days d);
  void setAside(sys_days d, const std::string& base, bool cancelled);
  void earlierYear();

  // Appends a voucher and returns a reference to it; the reference stays valid only until the next
  // add, since the vector may grow.
  Voucher& add(sys_days d, const std::string& type, const std::string& number, const std::string& party,
               const std::string& narration);
  void taxEntries(Voucher& v, const std::map<int, Paise>& taxable, const std::map<int, Paise>& cessable,
                  bool interstate, bool output, int sign);
  // Opens a bill on the party's entry of `v`, or on its opening balance when there is no voucher.
  void openBill(Voucher* v, const Party& p, OpenBill b, int sign);
  // Sets `amount` against the party's oldest bills; the allocations, signed by `sign`.
  std::vector<BillAllocation> settle(const std::string& party, Paise amount, int sign);
  Paise cash() const;
  // Sum of the party's open bills; operator[] leaves an empty bill list behind for a party that
  // had none.
  Paise outstanding(const Party& p) {
    Paise total = 0;
    for (const auto& b : bills_[p.name]) total += b.amount;
    return total;
  }
  // Per-type counter: the first call for a type returns 1.
  int nextNumber(const std::string& type) { return ++counters_[type]; }
  Paise averageCost(const std::string& item) const;
  void takeOut(const std::string& item, int qty);

  // The company being built; its ledgers, items and vouchers are read back during the year by
  // cash(), averageCost() and the lookups.
  Company c_;
  Random rnd_;
  // Month index from 0 for the first month of the year; sale() and purchase() raise prices with
  // it.
  int month_ = 0;
  // Running stock per item, kept in step with the item lines of the vouchers so that
  // Company::stockThrough() reaches the same figures.
  std::map<std::string, StockState> stock_;
  // Open bills per party, oldest first; settle() consumes from the front.
  std::map<std::string, std::deque<OpenBill>> bills_;
  std::map<std::string, int> counters_;
  // Counts credit sales to registered parties so that every third one goes on the Tax Invoice
  // type.
  int registeredSales_ = 0;
  // Indexes rather than pointers, since later adds may move the vouchers.
  std::vector<size_t> creditSales_;  // indexes of sales to registered debtors
  std::vector<size_t> purchases_;
};

// Sets base to the type; callers using a user-made type overwrite it with the predefined parent,
// and the GSTIN comes from the party list, not from the ledger.
Voucher& Builder::add(sys_days d, const std::string& type, const std::string& number, const std::string& party,
                      const std::string& narration) {
  Voucher& v = c_.vouchers.emplace_back();
  v.date = isoDate(d);
  v.type = type;
  v.base = type;
  v.number = number;
  v.party = party;
  v.gstin = partyNamed(party).gstin;
  v.narration = narration;
  return v;
}

// Tax lines for one invoice or note; sign is the side of the tax entries (+1 debit, -1 credit).
void Builder::taxEntries(Voucher& v, const std::map<int, Paise>& taxable, const std::map<int, Paise>& cessable,
                         bool interstate, bool output, int sign) {
  // cgst holds one half of the intrastate tax; SGST is booked at the same amount. Tax is rounded
  // per rate before summing, e.g. 10000 at 18% gives 900 each for CGST and SGST.
  Paise cgst = 0, igst = 0, cess = 0;
  for (const auto& [rate, amount] : taxable) {
    if (interstate) {
      igst += percentOf(amount, rate);
    } else {
      cgst += halfPercentOf(amount, rate);
    }
  }
  for (const auto& [rate, amount] : cessable) cess += percentOf(amount, rate);
  std::string side = output ? "Output " : "Input ";
  // An interstate note on exempt goods has no IGST and also no CGST, so no tax line is written at
  // all.
  if (interstate && igst) {
    v.entries.push_back({side + "IGST", sign * igst});
  } else if (cgst) {
    v.entries.push_back({side + "CGST", sign * cgst});
    v.entries.push_back({side + "SGST", sign * cgst});
  }
  // Cess is a separate line at its own rate, on both interstate and intrastate vouchers.
  if (cess) v.entries.push_back({side + "Cess", sign * cess});
}

// The entries after the party line: their sum balances the party amount.
Paise sumOfEntries(const Voucher& v, size_t from) {
  // Starts after the party line, whose amount is then set to the negative of this sum so the
  // voucher nets to zero.
  Paise total = 0;
  for (size_t i = from; i < v.entries.size(); ++i) total += v.entries[i].amount;
  return total;
}

Paise Builder::averageCost(const std::string& item) const {
  const StockState& s = stock_.at(item);
  // Zero when nothing is held, so a return of an item out of stock comes back at no value.
  return s.qty > 0 ? s.value / s.qty : 0;
}

void Builder::takeOut(const std::string& item, int qty) {
  StockState& s = stock_[item];
  // Removes value in proportion to the quantity: with 100 held at 10000, taking 30 removes 3000
  // and leaves 70 at 7000.
  Paise cost = s.qty > 0 ? s.value * qty / s.qty : 0;
  s.qty -= qty;
  s.value -= cost;
}

void Builder::openBill(Voucher* v, const Party& p, OpenBill b, int sign) {
  // The allocation carries the bill's date and due date, which marks it as the bill's first entry;
  // the sign gives its side, +1 for a receivable and -1 for a payable.
  BillAllocation a{b.ref, isoDate(b.date), isoDate(b.due), sign * b.amount};
  bills_[p.name].push_back(std::move(b));
  std::vector<BillAllocation>* on = nullptr;
  if (v) {
    // Keeps the last entry of the party; the party's entry must already be on the voucher, or the
    // push below has no target.
    for (auto& e : v->entries) on = e.ledger == p.name ? &e.bills : on;
  } else {
    // Without a voucher the bill goes on the party ledger's opening bills; the ledger must exist
    // in c_.ledgers.
    for (auto& l : c_.ledgers) on = l.name == p.name ? &l.openingBills : on;
  }
  on->push_back(std::move(a));
}

// Clears the party's oldest bills first.
std::vector<BillAllocation> Builder::settle(const std::string& party, Paise amount, int sign) {
  auto& bills = bills_[party];
  std::vector<BillAllocation> parts;
  // Any amount beyond the open bills is left out of the allocations, so callers book only what
  // allocated() returns.
  while (amount > 0 && !bills.empty()) {
    Paise part = std::min(amount, bills.front().amount);
    bills.front().amount -= part;
    amount -= part;
    // Allocations against existing bills carry no date or due date.
    parts.push_back({bills.front().ref, "", "", sign * part});
    if (bills.front().amount == 0) bills.pop_front();
  }
  return parts;
}

// Total size of the allocations regardless of side, i.e. what settle() actually placed.
Paise allocated(const std::vector<BillAllocation>& parts) {
  Paise total = 0;
  for (const auto& a : parts) total += a.amount < 0 ? -a.amount : a.amount;
  return total;
}

// Cash balance from the vouchers made so far, opening included.
Paise Builder::cash() const { return c_.closing(kCash); }

void Builder::sale(sys_days d, const Party& p) {
  std::vector<const Item*> chosen;
  // One to three distinct items; the loop relies on the list holding at least three items to end.
  int lines = rnd_.between(1, 3);
  while (static_cast<int>(chosen.size()) < lines) {
    const Item* it = &stockedItems()[static_cast<size_t>(rnd_.between(0, static_cast<int>(stockedItems().size()) - 1))].item;
    if (std::find(chosen.begin(), chosen.end(), it) == chosen.end()) chosen.push_back(it);
  }
  std::vector<ItemLine> items;
  std::map<int, Paise> taxable, cessable;
  for (const Item* it : chosen) {
    // Up to a sixth of the opening quantity but at least 2, then capped by stock, e.g. an item
    // opened at 400 sells 1 to 66; an item with no stock drops out of the invoice.
    int qty = std::min(rnd_.between(1, std::max(2, it->openingQty / 6)), stock_[it->name].qty);
    if (qty <= 0) continue;
    // List price raised 0.4% per month, rounded to whole rupees: in month 5 a 2100-rupee price
    // becomes 210000 * 1020 / 1000 = 214200 paise.
    Paise rate = wholeRupees(it->price * (1000 + 4 * month_) / 1000);
    // One box free with every ten of a bulky pack: billed and actual quantities differ.
    int free = it->group == "Snacks" ? qty / 10 : 0;
    // Free units never take stock below zero.
    free = std::min(free, stock_[it->name].qty - qty);
    items.push_back({it->name, qty, rate, rate * qty, free});
    taxable[it->gstRate] += rate * qty;
    if (it->cessRate) cessable[it->cessRate] += rate * qty;
    takeOut(it->name, qty + free);
  }
  // A sale whose every line had no stock reaches invoice() with no items and makes no voucher.
  invoice(d, p, std::move(items), taxable, cessable);
}

void Builder::namedSale(sys_days d, const std::string& party, const std::string& item, int qty) {
  const Item& it = *c_.item(item);
  // Sold at list price without the monthly rise, and with no free units.
  std::map<int, Paise> taxable{{it.gstRate, it.price * qty}}, cessable;
  takeOut(it.name, qty);
  invoice(d, partyNamed(party), {{it.name, qty, it.price, it.price * qty}}, taxable, cessable);
}

void Builder::invoice(sys_days d, const Party& p, std::vector<ItemLine> items, const std::map<int, Paise>& taxable,
                      const std::map<int, Paise>& cessable) {
  bool cashSale = p.name == kCash;
  // Returns before the counters are touched, so an empty sale uses no invoice number.
  if (items.empty()) return;
  // Every third credit sale to a registered party goes on the user-made type Tax Invoice.
  bool taxInvoice = !cashSale && !p.gstin.empty() && ++registeredSales_ % 3 == 0;
  std::string type = taxInvoice ? "Tax Invoice" : "Sales";
  // The Tax Invoice and Sales series keep separate counters.
  std::string number = taxInvoice ? numbered("TI/24-25/", nextNumber(type), 3)
                                  : numbered("SGT/24-25/", nextNumber("Sales"), 3);
  Voucher& v =
      add(d, type, number, p.name,
          cashSale ? "\u0915\u093E\u0909\u0902\u091F\u0930 \u092A\u0930 \u0928\u0915\u0926 \u092C\u093F\u0915\u094D\u0930\u0940"
                   : "Goods sold on credit, due in " + std::to_string(p.creditDays) + " days");
  // Reports and stock treat the user-made type as a sale through base.
  v.base = "Sales";
  // A counter sale is supplied at the shop: the invoice names the state, as the cash ledger has none.
  if (cashSale) v.placeOfSupply = kHomeState;
  v.entries.push_back({p.name, 0});
  for (const auto& [rate, amount] : taxable) v.entries.push_back({salesLedger(rate), -amount});
  // Interstate is any party state other than the home state; tax goes on the credit side, -1.
  taxEntries(v, taxable, cessable, p.state != kHomeState, true, -1);
  // Example: 10000 taxable at 18% within the state gives credits of 10000, 900 and 900, so the
  // party is debited 11800.
  Paise total = -sumOfEntries(v, 1);
  v.entries[0].amount = total;
  v.items = std::move(items);
  // A cash sale opens no bill and is never offered to creditNote().
  if (cashSale) return;
  // The bill is raised for the full invoice total, falling due after the party's credit days.
  openBill(&v, p, {v.number, d, d + days(p.creditDays), total}, 1);
  if (!p.gstin.empty()) creditSales_.push_back(c_.vouchers.size() - 1);
}

void Builder::purchase(sys_days d, const Party& supplier) {
  std::vector<ItemLine> items;
  std::map<int, Paise> taxable, cessable;
  // Only items this supplier stocks; the others are left for their own suppliers.
  for (const auto& stocked : stockedItems()) {
    if (stocked.supplier != supplier.name) continue;
    StockState& s = stock_[stocked.item.name];
    int need = s.target - s.qty;
    // Reorders only when the shortfall is at least a quarter of the target: target 400 with 250
    // held is short 150, at least 100, so it buys 150 plus 0 to 80.
    if (need < s.target / 4) continue;
    int qty = need + rnd_.between(0, s.target / 5);
    // Cost rises 0.3% per month, less than the sales price rise.
    Paise rate = wholeRupees(stocked.item.cost * (1000 + 3 * month_) / 1000);
    items.push_back({stocked.item.name, qty, rate, rate * qty});
    taxable[stocked.item.gstRate] += rate * qty;
    if (stocked.item.cessRate) cessable[stocked.item.cessRate] += rate * qty;
    // Stock and its value grow at the purchase rate, which moves the average cost used by later
    // issues.
    s.qty += qty;
    s.value += rate * qty;
  }
  if (items.empty()) return;
  // The number is drawn only once something is bought, so the purchase numbers have no gaps.
  int n = nextNumber("Purchase");
  // Interstate purchases go on the user-made type Purchase GST.
  std::string type = supplier.state != kHomeState ? "Purchase GST" : "Purchase";
  Voucher& v = add(d, type, numbered("PUR-", n, 3), supplier.name,
                   "Goods received against supplier bill " + numbered("B", 1000 + n * 7, 5));
  v.base = "Purchase";
  v.entries.push_back({supplier.name, 0});
  for (const auto& [rate, amount] : taxable) v.entries.push_back({purchaseLedger(rate), amount});
  taxEntries(v, taxable, cessable, supplier.state != kHomeState, false, 1);
  Paise total = sumOfEntries(v, 1);
  v.entries[0].amount = -total;
  v.items = std::move(items);
  // The bill is a payable, so its allocation is on the credit side.
  openBill(&v, supplier, {v.number, d, d + days(supplier.creditDays), total}, -1);
  purchases_.push_back(c_.vouchers.size() - 1);
}

// A customer returns part of one line of an earlier invoice.
void Builder::creditNote(sys_days d) {
  if (creditSales_.empty()) return;
  // Copied, because the add() inside returnGoods() may move the vouchers the original sits in.
  Voucher original =
      c_.vouchers[creditSales_[static_cast<size_t>(rnd_.between(0, static_cast<int>(creditSales_.size()) - 1))]];
  // Returns a third of the first line, at least 1.
  returnGoods(d, original, std::max(1, original.items.front().qty / 3));
}

void Builder::namedReturn(sys_days d, const std::string& party, int qty) {
  // Finds the party's most recent sale of either sales type, scanning from the end.
  auto it = std::find_if(c_.vouchers.rbegin(), c_.vouchers.rend(),
                         [&](const Voucher& v) { return v.base == "Sales" && v.party == party; });
  if (it != c_.vouchers.rend()) returnGoods(d, Voucher(*it), qty);
}

void Builder::returnGoods(sys_days d, const Voucher& original, int qty) {
  const ItemLine& line = original.items.front();
  const Item& it = *c_.item(line.item);
  const Party& p = partyNamed(original.party);
  Paise amount = line.rate * qty;
  // Skips unless open bills cover one and a half times the net value, so that settle() can take
  // the full credit note total, tax included.
  if (outstanding(p) < amount * 3 / 2) return;  // a return is always set against open bills
  std::map<int, Paise> taxable{{it.gstRate, amount}}, cessable;
  if (it.cessRate) cessable[it.cessRate] = amount;
  Voucher& v = add(d, "Credit Note", numbered("CN-", nextNumber("Credit Note"), 2), p.name,
                   "Goods returned against invoice " + original.number);
  v.entries.push_back({p.name, 0});
  // The sales ledger is debited and tax reversed on the debit side, mirroring the invoice.
  v.entries.push_back({salesLedger(it.gstRate), amount});
  taxEntries(v, taxable, cessable, p.state != kHomeState, true, 1);
  Paise total = sumOfEntries(v, 1);
  v.entries[0].amount = -total;
  v.items.push_back({it.name, qty, line.rate, amount});
  StockState& s = stock_[it.name];
  // Comes back at the average cost before the return is added, the rule Company::stockThrough()
  // repeats.
  s.value += averageCost(it.name) * qty;
  s.qty += qty;
  // The credit is set against the party's oldest bills, not necessarily the invoice returned
  // against.
  v.entries[0].bills = settle(p.name, total, -1);
}

// Damaged goods from the latest purchase go back to its supplier.
void Builder::debitNote(sys_days d) {
  if (purchases_.empty()) return;
  // Copied for the same reason as in creditNote(): add() may move the vouchers.
  Voucher original = c_.vouchers[purchases_.back()];
  const ItemLine& line = original.items.front();
  const Item& it = *c_.item(line.item);
  const Party& p = partyNamed(original.party);
  // A tenth of the first line, at least 1, but never more than is held; with nothing held no note
  // is made.
  int qty = std::min(std::max(1, line.qty / 10), stock_[it.name].qty);
  Paise amount = line.rate * qty;
  if (qty <= 0 || outstanding(p) < amount * 3 / 2) return;
  std::map<int, Paise> taxable{{it.gstRate, amount}}, cessable;
  if (it.cessRate) cessable[it.cessRate] = amount;
  Voucher& v = add(d, "Debit Note", numbered("DN-", nextNumber("Debit Note"), 2), p.name,
                   "Damaged goods returned against " + original.number);
  v.entries.push_back({p.name, 0});
  v.entries.push_back({purchaseLedger(it.gstRate), -amount});
  taxEntries(v, taxable, cessable, p.state != kHomeState, false, -1);
  Paise total = -sumOfEntries(v, 1);
  v.entries[0].amount = total;
  v.items.push_back({it.name, qty, line.rate, amount});
  // Stock leaves at average cost, as a sale would.
  takeOut(it.name, qty);
  // Set against the supplier's oldest payables with the debit sign.
  v.entries[0].bills = settle(p.name, total, 1);
}

void Builder::revisedPrice(sys_days d, const std::string& party) {
  auto sold = std::find_if(c_.vouchers.rbegin(), c_.vouchers.rend(),
                           [&](const Voucher& v) { return v.base == "Sales" && v.party == party; });
  if (sold == c_.vouchers.rend()) return;
  const Item& it = *c_.item(sold->items.front().item);
  const Party& p = partyNamed(party);
  // Five percent of the first line's amount, rounded to whole rupees.
  Paise amount = wholeRupees(sold->items.front().amount / 20);
  std::map<int, Paise> taxable{{it.gstRate, amount}}, cessable;
  if (it.cessRate) cessable[it.cessRate] = amount;
  Voucher& v = add(d, "Debit Note", numbered("DN-", nextNumber("Debit Note"), 2), p.name,
                   "Price revised on invoice " + sold->number);
  v.entries.push_back({p.name, 0});
  v.entries.push_back({salesLedger(it.gstRate), -amount});
  taxEntries(v, taxable, cessable, p.state != kHomeState, true, -1);
  Paise total = -sumOfEntries(v, 1);
  v.entries[0].amount = total;
  // Raises a new receivable with its own due date instead of adding to the original invoice's
  // bill.
  openBill(&v, p, {v.number, d, d + days(p.creditDays), total}, 1);
}

// A customer pays every bill due `graceDays` before the date; now and then only part of the last.
void Builder::receipt(sys_days d, const Party& p, int graceDays) {
  Paise due = 0;
  for (const auto& b : bills_[p.name]) {
    // A grace of 30 days makes the party pay only bills at least a month overdue.
    if (b.due + days(graceDays) <= d) due += b.amount;
  }
  if (due == 0) return;
  // One receipt in four pays three quarters of what is due, which leaves part of a bill open.
  if (rnd_.chance(25)) due = wholeRupees(due * 3 / 4);
  auto parts = settle(p.name, due, -1);
  Paise paid = allocated(parts);
  // Unregistered parties pay in cash, registered ones into the bank.
  bool inCash = p.gstin.empty();
  Voucher& v = add(d, "Receipt", std::to_string(nextNumber("Receipt")), p.name,
                   inCash ? "Cash received against bills" : "Received by NEFT against bills");
  v.entries.push_back({inCash ? kCash : kBank, paid});
  v.entries.push_back({p.name, -paid, std::move(parts)});
}

void Builder::payment(sys_days d, const Party& p) {
  Paise due = 0;
  for (const auto& b : bills_[p.name]) {
    // Pays every bill falling due within five days after the payment date.
    if (b.due <= d + days(5)) due += b.amount;
  }
  if (due == 0) return;
  auto parts = settle(p.name, due, 1);
  Paise paid = allocated(parts);
  Voucher& v = add(d, "Payment", std::to_string(nextNumber("Payment")), p.name, "Paid by NEFT against bills");
  v.entries.push_back({p.name, paid, std::move(parts)});
  v.entries.push_back({kBank, -paid});
}

void Builder::expense(sys_days d, const std::string& ledger, Paise amount, const std::string& from,
                      const std::string& note) {
  // Falls back to the bank when the cash balance cannot cover a cash expense.
  std::string source = from == kCash && cash() < amount ? kBank : from;
  Voucher& v = add(d, "Payment", std::to_string(nextNumber("Payment")), ledger, note);
  v.entries.push_back({ledger, amount});
  v.entries.push_back({source, -amount});
}

// Rent with 10% TDS held back.
void Builder::rent(sys_days d) {
  // 25000 rent with 2500 withheld: the bank pays 22500.
  Paise rent = 25000 * kRupee, tds = rent / 10;
  Voucher& v = add(d, "Payment", std::to_string(nextNumber("Payment")), "Rent", "Shop and godown rent, TDS deducted");
  v.entries.push_back({"Rent", rent});
  v.entries.push_back({"TDS Payable", -tds});
  v.entries.push_back({kBank, -(rent - tds)});
}

void Builder::tdsDeposit(sys_days d) {
  // TDS Payable carries a credit balance, so its negative is the amount held back.
  Paise held = -c_.closing("TDS Payable");  // everything held back so far
  if (held <= 0) return;
  Voucher& v = add(d, "Payment", std::to_string(nextNumber("Payment")), "TDS Payable", "TDS deposited for the quarter");
  v.entries.push_back({"TDS Payable", held});
  v.entries.push_back({kBank, -held});
}

void Builder::contra(sys_days d) {
  // Keeps 40000 rupees in hand and deposits the rest in whole thousands: with 87350 rupees, 47000
  // goes in.
  Paise surplus = (cash() - 40000 * kRupee) / (1000 * kRupee) * (1000 * kRupee);
  if (surplus <= 0) return;
  Voucher& v = add(d, "Contra", std::to_string(nextNumber("Contra")), kBank, "Cash deposited in bank");
  v.entries.push_back({kBank, surplus});
  v.entries.push_back({kCash, -surplus});
}

// Carry bags and cartons bought on credit from an unregistered supplier.
void Builder::packing(sys_days d) {
  const Party& sai = partyNamed("Sai Packaging Works");
  // 2000 to 6000 rupees, in steps of 100.
  Paise amount = rnd_.between(20, 60) * 100 * kRupee;
  int n = nextNumber("Journal");
  Voucher& v = add(d, "Journal", std::to_string(n), sai.name, "Packing material bought on credit");
  v.entries.push_back({"Packing Expenses", amount});
  v.entries.push_back({sai.name, -amount});
  // The bill reference is built from the journal number, not from the voucher number.
  openBill(&v, sai, {numbered("SPW/", n, 3), d, d + days(sai.creditDays), amount}, -1);
}

// Freight from an unregistered transporter: the bill carries no tax; the journal beside it books the 5%
// the buyer owes under reverse charge and takes the same amount as input credit.
void Builder::reverseChargeFreight(sys_days d) {
  const Party& gta = partyNamed("Shivam Roadlines");
  // half is one of CGST or SGST at 5%: 2000000 paise gives (10000000 + 100) / 200 = 50000 paise
  // each.
  Paise freight = 20000 * kRupee, half = halfPercentOf(freight, 5);
  // Shares the purchase counter so that the purchase numbers stay in one series.
  int n = nextNumber("Purchase");
  Voucher& bill = add(d, "Purchase", numbered("PUR-", n, 3), gta.name, "GTA freight, tax under reverse charge");
  bill.entries.push_back({"Freight Inward", freight});
  bill.entries.push_back({gta.name, -freight});
  // bill is used for the last time here; the next add() may move it.
  openBill(&bill, gta, {bill.number, d, d + days(gta.creditDays), freight}, -1);
  Voucher& tax = add(d, "Journal", std::to_string(nextNumber("Journal")), "Input CGST",
                     "Reverse charge tax on GTA freight " + numbered("PUR-", n, 3));
  // The four lines net to zero: the tax owed and the credit taken cancel in the books.
  tax.entries = {{"Input CGST", half}, {"Input SGST", half}, {"Output CGST", -half}, {"Output SGST", -half}};
}

// Free samples handed out at a retailers' meet: stock leaves at cost through a journal.
void Builder::samples(sys_days d) {
  const std::string item = "Cream Biscuits 12 Pk";
  // At most ten boxes, fewer if stock is short; no voucher when none is held.
  int qty = std::min(10, stock_[item].qty);
  if (qty <= 0) return;
  Paise rate = averageCost(item);
  Voucher& v = add(d, "Journal", std::to_string(nextNumber("Journal")), "Advertisement",
                   "Free samples distributed at retailers' meet");
  v.entries.push_back({"Advertisement", rate * qty});
  // Stock leaves at average cost by crediting the 18% purchase ledger, the ledger matching the
  // biscuits' rate.
  v.entries.push_back({purchaseLedger(18), -rate * qty});
  v.items.push_back({item, qty, rate, rate * qty});
  takeOut(item, qty);
}

// A copy of the latest voucher of a base type that the books leave out: cancelled, or optional.
void Builder::setAside(sys_days d, const std::string& base, bool cancelled) {
  // Copies the latest voucher of that base made so far; with none yet, nothing is set aside.
  auto it = std::find_if(c_.vouchers.rbegin(), c_.vouchers.rend(), [&](const Voucher& v) { return v.base == base; });
  if (it == c_.vouchers.rend()) return;
  // The copy keeps the original's entries, items and bill allocations; only the date, number,
  // narration and the two flags change.
  Voucher copy = *it;
  copy.date = isoDate(d);
  copy.number = (cancelled ? "X-" : "OPT-") + copy.number;
  copy.narration = cancelled ? "Cancelled: raised on the wrong party" : "Optional: proforma for a quotation";
  copy.cancelled = cancelled;
  copy.optional = !cancelled;
  c_.vouchers.push_back(std::move(copy));
}

void Builder::earlierYear() {
  Paise amount = 8400 * kRupee;
  // Kept in c_.earlier rather than in the vouchers, so closing(), closings() and the stock figures
  // of the year never see them.
  Voucher sale{0, "2023-06-15", "Sales", "Sales", "23-24/611", kCash, "", "Counter sale, last year", "", false, false,
               {{kCash, amount}, {salesLedger(5), -amount}}, {}};
  Voucher refund{0, "2023-06-20", "Credit Note", "Credit Note", "CN-23-24/09", kCash, "", "Counter sale returned whole",
                 "", false, false, {{salesLedger(5), amount}, {kCash, -amount}}, {}};
  c_.earlier = {sale, refund};
}

void Builder::depreciation(sys_days d) {
  Voucher& v = add(d, "Journal", std::to_string(nextNumber("Journal")), "Depreciation", "Depreciation for the quarter");
  // The same fixed amounts each quarter, credited straight to the asset ledgers.
  Paise furniture = 2700 * kRupee, computers = 2375 * kRupee, van = 24375 * kRupee;
  v.entries.push_back({"Depreciation", furniture + computers + van});
  v.entries.push_back({"Furniture & Fixtures", -furniture});
  v.entries.push_back({"Computers", -computers});
  v.entries.push_back({"Delivery Van", -van});
}

// Sales that sit on either side of the B2CL limits (2.5 lakh until 31 July 2024, 1 lakh from 1 August 2024),
// a return from an unregistered buyer, a buyer whose state is unknown, exempt flour and a price revised
// upwards.
template <class At>
void Builder::namedEvents(int m, At& at) {
  const std::string agarwal = "Agarwal Sweets Indore", cashew = "Cashew Kernels 10 Kg";
  // 30 tins at 9000 is 270000, plus 5% IGST of 13500, gives the 283500 in the comment; month 2
  // lies under the higher limit.
  if (m == 2) at(14, [=, this](sys_days d) { namedSale(d, agarwal, cashew, 30); });  // 2,83,500
  // Day 31 exists in month 3; every other event day is at most 28, so it fits every month.
  if (m == 3) at(31, [=, this](sys_days d) { namedSale(d, agarwal, cashew, 15); });  // 1,41,750
  // The same 15-tin sale on the first day of the next month, under the lower limit.
  if (m == 4) at(1, [=, this](sys_days d) { namedSale(d, agarwal, cashew, 15); });
  if (m == 4) at(20, [=, this](sys_days d) { namedSale(d, agarwal, cashew, 3); });
  if (m == 5) at(9, [=, this](sys_days d) { namedReturn(d, agarwal, 2); });
  if (m == 6) at(11, [=, this](sys_days d) { namedSale(d, "Om Sai Caterers", cashew, 4); });
  if (m == 3) at(18, [this](sys_days d) { reverseChargeFreight(d); });
  if (m == 7) at(19, [this](sys_days d) { revisedPrice(d, "Patel Super Mart"); });
  // Months 1 and 7: an exempt sale, so taxEntries() writes no tax line.
  if (m % 6 == 1) at(16, [=, this](sys_days d) { namedSale(d, "Ramesh Kirana", "Loose Wheat Flour 50 Kg", 20); });
}

void Builder::plan(std::vector<Event>& events, int m) {
  // Queues a day and an action; ties on a day keep the order of queuing, since build() sorts
  // stably.
  auto at = [&](int day, auto action) { events.push_back({day, action}); };
  for (const auto& p : parties()) {
    // Only registered creditors are restocked and paid here; the unregistered ones have their own
    // events.
    if (p.group != "Sundry Creditors" || p.gstin.empty()) continue;
    // Purchases early in the month come before most sales, so sale() finds fresh stock.
    at(rnd_.between(2, 6), [this, &p](sys_days d) { purchase(d, p); });
    at(rnd_.between(15, 27), [this, &p](sys_days d) { payment(d, p); });
  }
  int sales = rnd_.between(8, 11);
  for (int i = 0; i < sales; ++i) {
    // One sale in five is a counter sale; the others go to one of the first kDebtors parties, so
    // the debtors listed after them are sold to only by the named events.
    const Party& p =
        rnd_.chance(20) ? partyNamed(kCash) : parties()[static_cast<size_t>(rnd_.between(0, kDebtors - 1))];
    at(rnd_.between(3, 28), [this, &p](sys_days d) { sale(d, p); });
  }
  for (int i = 0; i < kDebtors; ++i) {
    const Party& p = parties()[static_cast<size_t>(i)];
    // The slow payer settles only bills a month past due.
    int grace = p.name == "Verma Stores" ? 30 : 0;  // a slow payer
    // One debtor has no receipt in odd months, so its bills run longer.
    if (p.name == "Reddy Provision Centre" && m % 2 == 1) continue;
    at(rnd_.between(10, 25), [this, &p, grace](sys_days d) { receipt(d, p, grace); });
  }
  at(20, [this](sys_days d) { payment(d, partyNamed("Sai Packaging Works")); });
  at(10, [this](sys_days d) { packing(d); });
  at(5, [this](sys_days d) { rent(d); });
  // Quarterly, on day 7, after the same month's rent on day 5, so the deposit includes that
  // month's deduction.
  if (m % 3 == 0) at(7, [this](sys_days d) { tdsDeposit(d); });
  at(8, [this](sys_days d) { expense(d, "Telephone & Internet", 1499 * kRupee, kBank, "Broadband and mobile bill"); });
  Paise power = rnd_.between(42, 78) * 100 * kRupee;
  at(12, [this, power](sys_days d) { expense(d, "Electricity Charges", power, kCash, "MSEDCL electricity bill"); });
  Paise office = rnd_.between(8, 25) * 100 * kRupee;
  at(18, [this, office](sys_days d) { expense(d, "Office Expenses", office, kCash, "Stationery and tea"); });
  Paise freight = rnd_.between(5, 15) * 100 * kRupee;
  at(6,
     [this, freight](sys_days d) { expense(d, "Freight Inward", freight, kCash, "Tempo charges for inward goods"); });
  at(26, [this](sys_days d) { contra(d); });
  at(28, [this](sys_days d) { expense(d, "Salary", 65000 * kRupee, kBank, "Staff salary for the month"); });
  at(28, [this](sys_days d) { expense(d, "Bank Charges", 236 * kRupee, kBank, "NEFT and cheque book charges"); });
  // Credit notes, debit notes and depreciation each fall in one month of every three, at different
  // points in the quarter.
  if (m % 3 == 1) at(rnd_.between(5, 25), [this](sys_days d) { creditNote(d); });
  if (m % 3 == 2) at(rnd_.between(8, 12), [this](sys_days d) { debitNote(d); });
  if (m == 4 || m == 9) at(15, [this](sys_days d) { samples(d); });
  if (m % 3 == 2) at(28, [this](sys_days d) { depreciation(d); });
  // A cancelled sale in months 1, 5 and 9 and an optional purchase in months 3, 7 and 11.
  if (m % 4 == 1) at(27, [this](sys_days d) { setAside(d, "Sales", true); });
  if (m % 4 == 3) at(27, [this](sys_days d) { setAside(d, "Purchase", false); });
  // Queued last, after all random draws of the month.
  namedEvents(m, at);
}

Company Builder::build() {
  c_.name = "Shree Ganesh Traders";
  c_.state = kHomeState;
  c_.gstin = "27AAKFS4321Q1Z8";
  c_.from = "2024-04-01";
  c_.to = "2025-03-31";
  c_.groups = standardGroups();
  c_.ledgers = standardLedgers();
  c_.voucherTypes = standardVoucherTypes();
  Paise openingTotal = 0;
  for (const auto& stocked : stockedItems()) {
    c_.items.push_back(stocked.item);
    Paise value = stocked.item.cost * stocked.item.openingQty;
    // The opening quantity is also the target level that purchase() refills to.
    stock_[stocked.item.name] = {stocked.item.openingQty, value, stocked.item.openingQty};
    openingTotal += value;
  }
  for (const auto& it : namedItems()) {
    c_.items.push_back(it);
    stock_[it.name] = {it.openingQty, it.cost * it.openingQty, it.openingQty};
    openingTotal += it.cost * it.openingQty;
  }
  // Stock is a debit balance with no ledger of its own, so its value joins the ledger openings
  // here.
  for (const auto& l : c_.ledgers) openingTotal += l.opening;
  // The capital account balances the opening books.
  for (auto& l : c_.ledgers) {
    // The capital ledger's own opening is still zero, so it is not counted in the total; setting
    // it to the negative makes the opening books sum to zero.
    if (l.parent == "Capital Account") l.opening = -openingTotal;
  }

  sys_days lastYear = sys_days{2024y / March / 10};
  for (const auto& p : parties()) {
    if (p.opening == 0) continue;
    Paise amount = p.opening > 0 ? p.opening : -p.opening;
    // The reference numbers from the count of parties with bills so far: the first debtor with an
    // opening balance gets SGT/23-24/400.
    std::string ref = p.opening > 0 ? numbered("SGT/23-24/", 400 + static_cast<int>(bills_.size()), 3)
                                    : numbered("OB/", static_cast<int>(bills_.size()) + 1, 2);
    // Opening bills fall due the party's credit days after a date in the previous year, so most
    // are already due in the first month.
    openBill(nullptr, p, {ref, lastYear, lastYear + days(p.creditDays), amount}, p.opening > 0 ? 1 : -1);
  }

  for (month_ = 0; month_ < 12; ++month_) {
    year_month ym = 2024y / April + std::chrono::months(month_);
    std::vector<Event> events;
    plan(events, month_);
    // Sorts by day only; equal days keep the order plan() queued them in.
    std::stable_sort(events.begin(), events.end(), [](const Event& a, const Event& b) { return a.first < b.first; });
    // The day must exist in the month; sys_days of a day that does not exist is not a valid date.
    for (auto& [day, action] : events) action(sys_days{ym / std::chrono::day(static_cast<unsigned>(day))});
  }
  int id = 0;
  // Ids follow the order the vouchers were made, which is date order, from 1.
  for (auto& v : c_.vouchers) v.id = ++id;
  earlierYear();
  // The earlier year's vouchers take the ids after this year's.
  for (auto& v : c_.earlier) v.id = ++id;

  c_.bills = c_.billsFromAllocations();
  // Closing stock from the builder's running figures, which stockThrough() should reproduce for
  // the year end.
  for (const auto& it : c_.items) c_.stock.push_back({it.name, stock_[it.name].qty, stock_[it.name].value});
  return std::move(c_);
}

}  // namespace

// Linear search; null when no ledger has that name.
const Ledger* Company::ledger(std::string_view name) const {
  for (const auto& l : ledgers) {
    if (l.name == name) return &l;
  }
  return nullptr;
}

const Item* Company::item(std::string_view name) const {
  for (const auto& it : items) {
    if (it.name == name) return &it;
  }
  return nullptr;
}

// Opening balance plus every counting voucher entry on the ledger; a name with no ledger starts
// from zero.
Paise Company::closing(std::string_view name) const {
  const Ledger* l = ledger(name);
  Paise total = l ? l->opening : 0;
  for (const auto& v : vouchers) {
    if (!v.counts()) continue;
    for (const auto& e : v.entries) {
      if (e.ledger == name) total += e.amount;
    }
  }
  return total;
}

// Collects a pending amount per party and bill from opening bills and voucher entries; comparing
// ISO date strings orders them by date.
std::vector<Bill> Company::billsFromAllocations(std::string_view through) const {
  std::vector<Bill> out;
  std::map<std::pair<std::string, std::string>, size_t> at;  // party, bill -> index
  auto allocate = [&](const std::string& party, const BillAllocation& a) {
    // The first allocation seen for a party and bill makes the bill; later ones only add to it.
    auto [it, added] = at.try_emplace({party, a.name}, out.size());
    if (added) out.push_back({party, a.name, "", "", 0});
    Bill& b = out[it->second];
    // Only an allocation that starts a bill sets its date and due date.
    if (a.newBill()) {
      b.date = a.date;
      b.due = a.due;
    }
    // Signed sum: a receivable raised at 11800 and a receipt of -11800 leave 0 pending.
    b.pending += a.amount;
  };
  for (const auto& l : ledgers) {
    for (const auto& a : l.openingBills) allocate(l.name, a);
  }
  for (const auto& v : vouchers) {
    if (!v.counts() || v.date > through) continue;
    for (const auto& e : v.entries) {
      for (const auto& a : e.bills) allocate(e.ledger, a);
    }
  }
  return out;
}

// Every ledger appears even if no voucher posts to it, so groupClosing() can use at() on any
// ledger name.
std::map<std::string, Paise, std::less<>> Company::closings(std::string_view through) const {
  std::map<std::string, Paise, std::less<>> out;
  for (const auto& l : ledgers) out[l.name] = l.opening;
  for (const auto& v : vouchers) {
    if (!v.counts() || v.date > through) continue;
    for (const auto& e : v.entries) out[e.ledger] += e.amount;
  }
  return out;
}

std::vector<StockBalance> Company::stockThrough(std::string_view through) const {
  std::map<std::string, StockState> held;
  // The target is not needed here and is left at zero.
  for (const auto& it : items) held[it.name] = {it.openingQty, it.cost * it.openingQty, 0};
  for (const auto& v : vouchers) {
    if (!v.counts() || v.date > through) continue;
    for (const auto& line : v.items) {
      StockState& s = held[line.item];
      // Covers both purchase types, since the builder sets base to Purchase for each.
      if (v.base == "Purchase") {
        s.qty += line.qty;
        s.value += line.amount;
      } else if (v.base == "Credit Note") {
        // A return comes back at the average cost of the day, as it was booked.
        s.value += (s.qty > 0 ? s.value / s.qty : 0) * line.qty;
        s.qty += line.qty;
      } else {
        // Sales, debit notes and journals with items all take stock out, free units included, at
        // the average cost, as Builder::takeOut() does.
        int out = line.qty + line.free;
        s.value -= s.qty > 0 ? s.value * out / s.qty : 0;
        s.qty -= out;
      }
    }
  }
  std::vector<StockBalance> out;
  for (const auto& it : items) out.push_back({it.name, held[it.name].qty, held[it.name].value});
  return out;
}

// Walks up the parent chain from parent, checking it first: a ledger under Pune Retailers is
// within Current Assets via Sundry Debtors. Stops at Primary, at an unknown group or after 20
// steps.
bool Company::within(std::string parent, std::string_view group) const {
  for (int depth = 0; depth < 20 && parent != "Primary"; ++depth) {
    if (parent == group) return true;
    auto it = std::find_if(groups.begin(), groups.end(), [&](const Group& g) { return g.name == parent; });
    if (it == groups.end()) return false;
    parent = it->parent;
  }
  return false;
}

Paise Company::groupClosing(std::string_view group, const std::map<std::string, Paise, std::less<>>& closings,
                            const std::vector<StockBalance>& stockHeld) const {
  Paise total = 0;
  for (const auto& l : ledgers) {
    // closings must hold every ledger, or at() throws.
    if (within(l.parent, group)) total += closings.at(l.name);
  }
  // Stock held has no ledger, so its value is added to any group that Stock-in-Hand lies within,
  // such as Current Assets.
  if (within("Stock-in-Hand", group)) {
    for (const auto& s : stockHeld) total += s.value;
  }
  return total;
}

std::string dayBefore(std::string_view day) {
  int y = 0, m = 0, d = 0;
  // Gives an empty string when the text does not parse as year-month-day.
  if (std::sscanf(std::string(day).c_str(), "%d-%d-%d", &y, &m, &d) != 3) return "";
  // Stepping back from the first of a month gives the last day of the previous month, leap years
  // included.
  return isoDate(sys_days{year{y} / static_cast<unsigned>(m) / static_cast<unsigned>(d)} - days(1));
}

const Company& sampleCompany() {
  // Built once, on the first call, and shared by every later caller.
  static const Company company = [] {
    Company c = Builder().build();
    // Every master and voucher was made once, masters first.
    c.altMstId = c.groups.size() + c.ledgers.size() + c.items.size() + c.voucherTypes.size();
    c.altVchId = c.altMstId + c.earlier.size() + c.vouchers.size();
    return c;
  }();
  return company;
}

}  // namespace hisabot::company
