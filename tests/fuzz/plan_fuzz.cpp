// Fuzz target: any provider reply either yields a plan or the format error, and
// a plan read back from its own JSON is the same plan.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "planner/planner.h"

namespace {

bool sameExported(const hisabot::planner::Plan& a, const hisabot::planner::Plan& b) {
  return a.Need == b.Need && a.From == b.From && a.To == b.To && a.SQL == b.SQL && a.Title == b.Title &&
         a.Message == b.Message && a.Answer == b.Answer;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Res<hisabot::planner::Plan> plan = hisabot::planner::extractPlan(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!plan.ok()) {
    if (plan.error().msg != "the AI did not answer in the expected format") std::abort();
    return 0;
  }
  Res<hisabot::planner::Plan> again = hisabot::planner::extractPlan(planJSON(plan.value()));
  if (!again.ok() || !sameExported(plan.value(), again.value())) std::abort();
  return 0;
}
