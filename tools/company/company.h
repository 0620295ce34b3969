// A sample Indian GST trading company: its masters and a year of vouchers, as a model and as Tally's export rows.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "intake/rows.h"

namespace hisabot::company {

// Amounts in paise. Balances and entries are debit positive, credit negative.
using Paise = int64_t;

struct Group {
  std::string name, parent;
};

// One part of a party's entry set against a bill: a new bill carries its date and due date, a
// settlement names the bill only. Signed like the entry.
struct BillAllocation {
  std::string name, date, due;
  Paise amount = 0;

  bool newBill() const { return !due.empty(); }
};

struct Ledger {
  std::string name, parent;
  Paise opening = 0;
  std::string gstin, state, duty, taxType;
  std::vector<BillAllocation> openingBills{};  // the opening balance, bill by bill
  std::string hsn{};
  int gstRate = 0;  // percent, on sales and purchase accounts
};

struct Item {
  std::string name, group, unit;
  int gstRate = 0;  // percent
  int cessRate = 0;
  Paise cost = 0;   // purchase rate per unit
  Paise price = 0;  // list selling rate per unit
  int openingQty = 0;
  std::string hsn{};  // empty: never set on the item
};

struct Entry {
  std::string ledger;
  Paise amount = 0;
  std::vector<BillAllocation> bills{};
};

struct VoucherType {
  std::string name, parent;  // a predefined type is its own parent
};

struct ItemLine {
  std::string item;
  int qty = 0;
  Paise rate = 0;
  Paise amount = 0;  // qty * rate, always positive
  int free = 0;      // given free: the actual quantity is qty + free
};

struct Voucher {
  int id = 0;  // Tally's master id
  std::string date, type, base, number, party, gstin, narration;
  std::string placeOfSupply{};  // the state the invoice names; empty leaves it to the party's state
  bool cancelled = false, optional = false;  // neither counts in the books
  std::vector<Entry> entries;
  std::vector<ItemLine> items;

  bool counts() const { return !cancelled && !optional; }
  // Purchases and sales returns bring goods in, and Tally debits them.
  bool inward() const { return base == "Purchase" || base == "Credit Note"; }
};

// A bill of a party: still pending at the end of the year, or settled (pending 0); debit positive.
struct Bill {
  std::string party, ref, date, due;
  Paise pending = 0;
};

struct StockBalance {
  std::string item;
  int qty = 0;
  Paise value = 0;
};

// The cut that keeps every voucher: balances at the end of the books.
inline constexpr std::string_view kEndOfBooks = "9999-12-31";

// The day before a YYYY-MM-DD day: an opening balance on a day is the closing of the day before.
std::string dayBefore(std::string_view day);

struct Company {
  std::string name, state, gstin;
  std::string from, to;  // the financial year, YYYY-MM-DD
  std::vector<Group> groups;
  std::vector<Ledger> ledgers;
  std::vector<Item> items;
  std::vector<VoucherType> voucherTypes;
  std::vector<Voucher> vouchers;  // in date order
  // The year before: a cash sale and its full return, so that every voucher of the company differs from
  // this year's while each ledger's movement nets to zero and this year's openings stand.
  std::vector<Voucher> earlier;
  std::vector<Bill> bills;  // worked out by billsFromAllocations
  std::vector<StockBalance> stock;  // closing, valued at average cost
  // The last change numbers Tally gave out: AltMstId for masters, AltVchId for vouchers (one counter).
  uint64_t altMstId = 0, altVchId = 0;

  const Ledger* ledger(std::string_view name) const;
  const Item* item(std::string_view name) const;
  Paise closing(std::string_view ledger) const;
  // Every ledger's balance at the end of `through` (YYYY-MM-DD), in one pass over the vouchers.
  std::map<std::string, Paise, std::less<>> closings(std::string_view through = kEndOfBooks) const;
  // Every bill opened by a party's opening balance or a voucher dated up to `through`, with what
  // the vouchers dated up to it left pending.
  std::vector<Bill> billsFromAllocations(std::string_view through = kEndOfBooks) const;
  // Every item's stock at the end of `through`, replaying the vouchers' inventory lines at average
  // cost the way the year was built.
  std::vector<StockBalance> stockThrough(std::string_view through) const;
  // Whether a group named `parent` is `group` or lies below it.
  bool within(std::string parent, std::string_view group) const;
  // The closing balance of a group: every ledger below it; Stock-in-Hand holds the closing stock.
  Paise groupClosing(std::string_view group, const std::map<std::string, Paise, std::less<>>& closings,
                     const std::vector<StockBalance>& stockHeld) const;
};

// The same company on every call, on every platform.
const Company& sampleCompany();

// The company as the add-on's six dataset exports write it, value by value in Tally's renderings.
intake::datasetRows companyRows(const Company& c);

}  // namespace hisabot::company
