// The company's objects for one period, with Tally's method names and signs.
#include "tools/company/objects.h"

#include <algorithm>
#include <set>

#include "base/text.h"

namespace hisabot::company {

// Upper-cases ASCII and drops spaces only, so "Bill Credit Period" becomes "BILLCREDITPERIOD".
// Every method and type lookup goes through this key.
std::string methodKey(std::string_view name) {
  std::string out;
  for (char c : upperAscii(name)) {
    if (c != ' ') out += c;
  }
  return out;
}

namespace {

// Tally keeps debits negative; the model keeps them positive.
Value amount(Paise debitPositive) { return Value::ofAmount(-static_cast<double>(debitPositive) / 100); }

// Stores each method under its normalized key. A repeated name overwrites the earlier value.
Object object(std::string type, std::initializer_list<std::pair<const char*, Value>> methods) {
  Object o;
  o.type = std::move(type);
  for (const auto& [name, value] : methods) o.methods[methodKey(name)] = value;
  return o;
}

// A new bill names its date and due date; a settlement names the bill only.
Object billAllocation(const BillAllocation& a) {
  // Tally's Amount sign comes from amount(), so a model debit of 1000 paise appears as -10.00.
  Object o = object("Bill Allocation", {{"Name", Value::ofText(a.name)},
                                        {"BillType", Value::ofText(a.newBill() ? "New Ref" : "Agst Ref")},
                                        {"Amount", amount(a.amount)}});
  if (!a.newBill()) return o;
  o.methods["BILLDATE"] = Value::ofDate(a.date);
  o.methods["BILLCREDITPERIOD"] = Value::ofDate(a.due);
  return o;
}

// Creates both lists on every voucher, even an empty one, while BILLALLOCATIONS exists only on
// entries that have bills.
Object voucherObject(const Company& c, const Voucher& v) {
  Object o = object("Voucher", {{"Date", Value::ofDate(v.date)},
                                {"VoucherTypeName", Value::ofText(v.type)},
                                {"VoucherNumber", Value::ofText(v.number)},
                                {"PartyLedgerName", Value::ofText(v.party)},
                                {"PartyGSTIN", Value::ofText(v.gstin)},
                                {"PlaceOfSupply", Value::ofText(v.placeOfSupply)},
                                {"Narration", Value::ofText(v.narration)},
                                {"MasterId", Value::ofNumber(v.id)},
                                {"IsCancelled", Value::ofLogical(v.cancelled)},
                                {"IsOptional", Value::ofLogical(v.optional)}});
  auto& entries = o.lists["ALLLEDGERENTRIES"];
  for (const auto& e : v.entries) {
    Object& entry = entries.emplace_back(object("Ledger Entry", {{"LedgerName", Value::ofText(e.ledger)},
                                                                 {"Amount", amount(e.amount)},
                                                                 {"Narration", Value::ofText("")}}));
    for (const auto& a : e.bills) entry.lists["BILLALLOCATIONS"].push_back(billAllocation(a));
  }
  auto& lines = o.lists["ALLINVENTORYENTRIES"];
  for (const auto& line : v.items) {
    const Item* it = c.item(line.item);
    std::string unit = it ? it->unit : "";
    // An inward voucher keeps the line amount as a debit, and any other voucher negates it.
    // amount() then flips the sign: a sale line of 50000 paise becomes 500.00 and a purchase line
    // becomes -500.00.
    Paise signedAmount = v.inward() ? line.amount : -line.amount;
    lines.push_back(object("Inventory Entry", {{"StockItemName", Value::ofText(line.item)},
                                               {"BilledQty", Value::ofQuantity(line.qty, unit)},
                                               {"ActualQty", Value::ofQuantity(line.qty + line.free, unit)},
                                               {"Rate", Value::ofAmount(static_cast<double>(line.rate) / 100)},
                                               {"Amount", amount(signedAmount)}}));
  }
  return o;
}

// Owners are set once every vector has its final place.
void linkOwners(Object& o) {
  for (auto& [name, list] : o.lists) {
    for (auto& child : list) {
      child.owner = &o;
      linkOwners(child);
    }
  }
}

}  // namespace

// Group and ledger balances are taken as at `to`. Vouchers from the earlier year come before the
// current ones. Unless everyVoucher is set, a voucher is kept only when its ISO date falls between
// from and to inclusive, compared as strings.
Books::Books(const Company& c, const std::string& from, const std::string& to, bool everyVoucher) {
  auto closings = c.closings(to);
  auto stockThen = c.stockThrough(to);

  auto& groups = types_["GROUP"];
  for (const auto& g : c.groups) {
    groups.push_back(object("Group", {{"Name", Value::ofText(g.name)},
                                      {"Parent", Value::ofText(g.parent)},
                                      {"ClosingBalance", amount(c.groupClosing(g.name, closings, stockThen))}}));
  }
  auto& ledgers = types_["LEDGER"];
  for (const auto& l : c.ledgers) {
    ledgers.push_back(object("Ledger", {{"Name", Value::ofText(l.name)},
                                        {"Parent", Value::ofText(l.parent)},
                                        {"OpeningBalance", amount(l.opening)},
                                        {"ClosingBalance", amount(closings.at(l.name))},
                                        {"PartyGSTIN", Value::ofText(l.gstin)},
                                        {"LedStateName", Value::ofText(l.state)},
                                        {"GSTDutyHead", Value::ofText(l.duty)},
                                        {"TaxType", Value::ofText(l.taxType)},
                                        {"GSTHSNCode", Value::ofText(l.hsn)},
                                        {"GSTIGSTRate", Value::ofNumber(l.gstRate)}}));
  }
  // Plain stock and bill balances are those at the end of the books; $$ToValue dates them.
  auto& items = types_["STOCKITEM"];
  for (const auto& s : c.stock) {
    const Item* it = c.item(s.item);
    items.push_back(object("Stock Item", {{"Name", Value::ofText(s.item)},
                                          {"Parent", Value::ofText(it->group)},
                                          {"BaseUnits", Value::ofText(it->unit)},
                                          {"ClosingBalance", Value::ofQuantity(s.qty, it->unit)},
                                          {"ClosingValue", amount(s.value)},
                                          {"OpeningValue", amount(it->cost * it->openingQty)},
                                          {"GSTHSNCode", Value::ofText(it->hsn)},
                                          {"GSTIGSTRate", Value::ofNumber(it->gstRate)}}));
  }
  auto& bills = types_["BILLS"];
  for (const auto& b : c.billsFromAllocations()) {
    bills.push_back(object("Bill", {{"Name", Value::ofText(b.ref)},
                                    {"Parent", Value::ofText(b.party)},
                                    {"BillDate", Value::ofDate(b.date)},
                                    {"BillCreditPeriod", Value::ofDate(b.due)},
                                    {"ClosingBalance", amount(b.pending)}}));
  }
  auto& types = types_["VOUCHERTYPE"];
  for (const auto& t : c.voucherTypes) {
    types.push_back(object("Voucher Type", {{"Name", Value::ofText(t.name)}, {"Parent", Value::ofText(t.parent)}}));
  }
  auto& vouchers = types_["VOUCHER"];
  for (const auto* year : {&c.earlier, &c.vouchers}) {
    for (const auto& v : *year) {
      if (everyVoucher || (v.date >= from && v.date <= to)) vouchers.push_back(voucherObject(c, v));
    }
  }
  // Runs only after every voucher has been pushed, so the vector no longer reallocates.
  for (auto& v : vouchers) linkOwners(v);
  // findBases reads the VOUCHERTYPE objects, so it must run after they are built.
  findBases();
}

// Returns null for an unknown type. Names are matched through methodKey.
const std::vector<Object>* Books::ofType(std::string_view type) const {
  auto it = types_.find(methodKey(type));
  return it == types_.end() ? nullptr : &it->second;
}

// Returns "" when the type has no base.
std::string Books::baseType(std::string_view typeName) const {
  auto it = bases_.find(methodKey(typeName));
  return it == bases_.end() ? "" : it->second;
}

// Each type's predefined ancestor: the first type up its parents that is its own parent.
void Books::findBases() {
  std::map<std::string, std::string> parents;
  // Keys types by their normalized name. A later type with the same name replaces the earlier
  // one's parent.
  for (const auto& t : types_.at("VOUCHERTYPE")) parents[methodKey(t.method("NAME")->text)] = t.method("PARENT")->text;
  for (const auto& [key, parent] : parents) {
    std::string name = key, up = parent;
    // Walks up the parents until a type is its own parent. The depth bound stops a cycle, and an
    // unknown parent ends the walk. For example, "Tax Invoice" under "Sales", with "Sales" under
    // itself, gets base "Sales". A chain that ends any other way records no base.
    for (size_t depth = 0; depth <= parents.size() && methodKey(up) != methodKey(name); ++depth) {
      auto next = parents.find(methodKey(up));
      if (next == parents.end()) break;
      name = up;
      up = next->second;
    }
    if (methodKey(up) == methodKey(name)) bases_[key] = up;
  }
}

// Computes each day once and caches it. try_emplace inserts an empty Day before it is filled. The
// returned reference stays valid because std::map never moves its nodes.
const DatedBalances::Day& DatedBalances::through(const std::string& day) {
  auto [it, added] = days_.try_emplace(day);
  if (!added) return it->second;
  Day& d = it->second;
  d.ledgers = c_.closings(day);
  d.stock = c_.stockThrough(day);
  // Bill balances are keyed by (party, reference).
  for (const auto& b : c_.billsFromAllocations(day)) d.bills[{b.party, b.ref}] = b.pending;
  return d;
}

Res<Value> DatedBalances::closingOn(const Object& o, std::string_view key, const std::string& day) {
  // The day must have the ten-character ISO length. The day before the books begin is allowed so
  // that openingOn can serve the first day.
  if (day.size() != 10) return errorf("a balance asked as on no date");
  if (day < dayBefore(c_.from)) return errorf("a balance asked as on " + day + ", before the books begin on " + c_.from);
  const Value* name = o.method("NAME");
  if (!name) return errorf("a balance asked of an object without a name");
  const Day& d = through(day);
  // at() throws for a ledger name that has no closing.
  if (o.type == "Ledger" && key == "CLOSINGBALANCE") return amount(d.ledgers.at(name->text));
  if (o.type == "Group" && key == "CLOSINGBALANCE") return amount(c_.groupClosing(name->text, d.ledgers, d.stock));
  if (o.type == "Bill" && key == "CLOSINGBALANCE") {
    auto it = d.bills.find({o.method("PARENT")->text, name->text});
    return amount(it == d.bills.end() ? 0 : it->second);
  }
  // A stock item that is not in the day's stock falls through to the error.
  if (o.type == "Stock Item" && (key == "CLOSINGBALANCE" || key == "CLOSINGVALUE")) {
    for (const auto& s : d.stock) {
      if (s.item != name->text) continue;
      if (key == "CLOSINGVALUE") return amount(s.value);
      return Value::ofQuantity(s.qty, c_.item(s.item)->unit);
    }
  }
  return errorf("the stand-in cannot date $" + std::string(key) + " of a " + o.type);
}

// An opening balance is the closing balance of the previous day. Opening on 2024-04-01 is read as
// the closing on 2024-03-31. The key must already be normalized.
Res<Value> DatedBalances::openingOn(const Object& o, std::string_view key, const std::string& day) {
  std::string closingKey = key == "OPENINGBALANCE" ? "CLOSINGBALANCE" : key == "OPENINGVALUE" ? "CLOSINGVALUE" : "";
  if (closingKey.empty()) return errorf("the stand-in dates only opening methods at a period's start, not $" + std::string(key));
  return closingOn(o, closingKey, dayBefore(day));
}

// The transparent comparator lets a string_view key be looked up without building a std::string.
// Names are stored in normalized form.
bool knownMethod(std::string_view key) {
  static const std::set<std::string, std::less<>> names{
      "NAME", "PARENT", "CLOSINGBALANCE", "OPENINGBALANCE", "PARTYGSTIN", "LEDSTATENAME", "GSTDUTYHEAD",
      "TAXTYPE", "BASEUNITS", "CLOSINGVALUE", "BILLDATE", "BILLCREDITPERIOD", "DATE", "VOUCHERTYPENAME",
      "VOUCHERNUMBER", "PARTYLEDGERNAME", "NARRATION", "MASTERID", "ISCANCELLED", "ISOPTIONAL", "LEDGERNAME",
      "AMOUNT", "STOCKITEMNAME", "BILLEDQTY", "ACTUALQTY", "RATE", "ALLLEDGERENTRIES", "ALLINVENTORYENTRIES",
      "BILLALLOCATIONS", "BILLTYPE", "OPENINGVALUE", "GSTHSNCODE", "GSTIGSTRATE", "PLACEOFSUPPLY"};
  return names.count(key) > 0;
}

}  // namespace hisabot::company
