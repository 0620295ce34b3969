// Fuzz target: the value parsers take any text without a crash, and the
// hand-written number and date readers agree with their patterns run by RE2.
#include <re2/re2.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "intake/body.h"
#include "intake/values.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

// num by the pattern: the first \d+(?:\.\d+)? after dropping commas and blanks, or .\d+
// when no letter stands before the dot.
void checkNum(std::string_view text) {
  // Byte by byte, as num reads: in UTF-8 mode a stray byte before the dot would match nothing.
  static const RE2 number(R"((?:^|[^A-Za-z0-9])(\.\d+)|(\d+(?:\.\d+)?))", RE2::Latin1);
  std::string stripped;
  for (char c : text) {
    if (c != ',' && c != ' ') stripped += c;
  }
  re2::StringPiece match[3];
  double x = hisabot::intake::num(text);
  if (!number.Match(stripped, 0, stripped.size(), RE2::UNANCHORED, match, 3)) return check(x == 0);
  re2::StringPiece found = match[1].data() != nullptr ? match[1] : match[2];
  double magnitude = std::strtod(std::string(found).c_str(), nullptr);
  check(std::fabs(x) == magnitude);
}

// isoDate by the loose ISO pattern; a valid date always has Tally's form.
void checkIsoDate(std::string_view text) {
  static const RE2 loose(R"(^(\d{4})-(\d{1,2})-(\d{1,2})$)");
  std::string iso = hisabot::intake::isoDate(text);
  if (hisabot::intake::validDate(iso)) check(hisabot::intake::tallyDate(iso) != iso);
  int y, m, d;
  if (RE2::FullMatch(std::string(text), loose, &y, &m, &d)) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", y, m, d);
    check(iso == buf);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  checkNum(text);
  checkIsoDate(text);
  hisabot::intake::unescape(text);
  hisabot::intake::Rows rows(*hisabot::intake::findDataset("vouchers"));
  rows.openRow();
  size_t third = size / 3;
  rows.set(rows.dataset().column("VAMT"), text.substr(0, third));
  rows.set(rows.dataset().column("VAMTS"), text.substr(third, third));
  rows.set(rows.dataset().column("VAMTDC"), text.substr(2 * third));
  double a = amount(rows[0], "VAMTDC", {"VAMT", "VAMTT", "VAMTS"});
  hisabot::intake::DrCr parts = hisabot::intake::drcr(a);
  check(parts.dr >= 0 && parts.cr >= 0);
  firstDate(rows[0], {"VAMT", "VAMTS"});
  return 0;
}
