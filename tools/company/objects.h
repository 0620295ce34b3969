// The sample company as TallyPrime's objects: typed values, objects with methods and sub-collections.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/err.h"
#include "tools/company/company.h"

namespace hisabot::company {

// The key of a TDL name: upper case, blanks left out ("Closing Balance" -> CLOSINGBALANCE).
std::string methodKey(std::string_view name);

enum class Kind { Text, Number, Amount, Quantity, Date, Logical };

// One TDL value. Amounts keep Tally's sign (debit negative); dates are YYYY-MM-DD;
// a quantity's unit is in `text`; a number keeps the decimals it is shown with.
struct Value {
  Kind kind = Kind::Text;
  std::string text;
  double num = 0;
  int decimals = 0;

  static Value ofText(std::string t) { return {Kind::Text, std::move(t), 0, 0}; }
  static Value ofNumber(double n, int decimals = 0) { return {Kind::Number, "", n, decimals}; }
  static Value ofAmount(double tallySigned) { return {Kind::Amount, "", tallySigned, 2}; }
  static Value ofQuantity(double n, std::string unit) { return {Kind::Quantity, std::move(unit), n, 0}; }
  static Value ofDate(std::string iso) { return {Kind::Date, std::move(iso), 0, 0}; }
  static Value ofLogical(bool b) { return {Kind::Logical, "", b ? 1.0 : 0.0, 0}; }

  bool isTrue() const { return kind == Kind::Text ? !text.empty() : num != 0; }
  bool isEmpty() const { return kind == Kind::Text || kind == Kind::Date ? text.empty() : num == 0; }
};

// An object of the company: its methods by name in capitals without blanks
// (PARTYLEDGERNAME), its sub-collections (ALLLEDGERENTRIES) and the object that holds it.
struct Object {
  std::string type;
  std::map<std::string, Value, std::less<>> methods;
  std::map<std::string, std::vector<Object>, std::less<>> lists;
  const Object* owner = nullptr;

  const Value* method(std::string_view key) const {
    auto it = methods.find(key);
    return it == methods.end() ? nullptr : &it->second;
  }
};

// Everything Tally holds of the company while its period is `from` to `to`:
// the objects of each type (GROUP, LEDGER, STOCKITEM, VOUCHER, BILLS, VOUCHERTYPE).
// Vouchers are those dated in the period, or every one of the company's when `everyVoucher` plays a host
// whose plain voucher collection ignores the period; ledger and group balances are as on `to`.
class Books {
 public:
  Books(const Company& c, const std::string& from, const std::string& to, bool everyVoucher = false);
  Books(const Books&) = delete;
  Books& operator=(const Books&) = delete;

  // The objects of a type given as TDL writes it ("Stock Item"); null for a type the model lacks.
  const std::vector<Object>* ofType(std::string_view type) const;
  // The predefined voucher type a type name descends from ("Tax Invoice" -> "Sales"); "" when unknown.
  std::string baseType(std::string_view typeName) const;

 private:
  void findBases();

  std::map<std::string, std::vector<Object>, std::less<>> types_;
  std::map<std::string, std::string, std::less<>> bases_;  // type name in capitals -> predefined type
};

// Balances as on any day, as $$ToValue and $$FromValue ask for them: each day's figures are worked
// out once from the vouchers dated up to it.
class DatedBalances {
 public:
  explicit DatedBalances(const Company& c) : c_(c) {}

  // A closing method (ClosingBalance, ClosingValue) of a group, ledger, stock item or bill at the end of `day`.
  Res<Value> closingOn(const Object& o, std::string_view key, const std::string& day);
  // An opening method (OpeningBalance, OpeningValue) at the start of `day`: the closing of the day before.
  Res<Value> openingOn(const Object& o, std::string_view key, const std::string& day);

 private:
  struct Day {
    std::map<std::string, Paise, std::less<>> ledgers;
    std::vector<StockBalance> stock;
    std::map<std::pair<std::string, std::string>, Paise> bills;  // party, bill -> pending
  };
  const Day& through(const std::string& day);

  const Company& c_;
  std::map<std::string, Day> days_;
};

// Whether any object of the model has this method (key in capitals without blanks).
bool knownMethod(std::string_view key);

}  // namespace hisabot::company
