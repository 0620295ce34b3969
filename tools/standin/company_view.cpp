// Period views and scaled copies of the sample company.
#include "tools/standin/company_view.h"

namespace hisabot::standin {

using company::Company;
using company::Voucher;

Company scaledCompany(const Company& c, int factor) {
  Company out = c;
  if (factor <= 1) return out;
  out.vouchers.clear();
  out.vouchers.reserve(c.vouchers.size() * static_cast<size_t>(factor));
  int maxId = 0;
  for (const auto& v : c.vouchers) maxId = std::max(maxId, v.id);
  // Copies of one voucher stay together so the vouchers remain in date order.
  for (const auto& v : c.vouchers) {
    for (int k = 0; k < factor; ++k) {
      Voucher copy = v;
      copy.id = v.id + k * maxId;
      if (k > 0) copy.number += "/" + std::to_string(k);
      out.vouchers.push_back(std::move(copy));
    }
  }
  return out;
}

}  // namespace hisabot::standin
