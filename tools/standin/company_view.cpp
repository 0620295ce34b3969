// Period views and scaled copies of the sample company.
#include "tools/standin/company_view.h"

namespace hisabot::standin {

using company::BillAllocation;
using company::Company;
using company::Voucher;

namespace {

// The k-th copy of a voucher number or bill name; the first copy keeps the original.
std::string copyName(const std::string& name, int k) { return k == 0 ? name : name + "/" + std::to_string(k); }

}  // namespace

Company scaledCompany(const Company& c, int factor) {
  Company out = c;
  if (factor <= 1) return out;
  // Every copy is a replica of the year: the openings grow with the vouchers and each copy's bills
  // carry its own names, so balances, stock and pending bills stay in step at any date.
  for (auto& l : out.ledgers) {
    l.opening *= factor;
    std::vector<BillAllocation> bills;
    for (int k = 0; k < factor; ++k) {
      for (BillAllocation a : l.openingBills) {
        a.name = copyName(a.name, k);
        bills.push_back(std::move(a));
      }
    }
    l.openingBills = std::move(bills);
  }
  for (auto& it : out.items) it.openingQty *= factor;
  out.vouchers.clear();
  out.vouchers.reserve(c.vouchers.size() * static_cast<size_t>(factor));
  int maxId = 0;
  for (const auto& v : c.vouchers) maxId = std::max(maxId, v.id);
  // Copies of one voucher stay together so the vouchers remain in date order.
  for (const auto& v : c.vouchers) {
    for (int k = 0; k < factor; ++k) {
      Voucher copy = v;
      copy.id = v.id + k * maxId;
      copy.number = copyName(v.number, k);
      for (auto& e : copy.entries) {
        for (auto& a : e.bills) a.name = copyName(a.name, k);
      }
      out.vouchers.push_back(std::move(copy));
    }
  }
  out.bills = out.billsFromAllocations();
  out.stock = out.stockThrough(company::kEndOfBooks);
  return out;
}

}  // namespace hisabot::standin
