// Fuzz target: patching any tally.ini adds the add-on exactly once, and removing
// it then adding it again still leaves it named.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "installer/ini.h"
#include "platform/platform.h"
#include "tests/fuzz/scratch.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string ini = platform::pathJoin(scratchDir(), "tally.ini");
  static const std::string addon = "C:\\Program Files\\Hisabot\\Hisabot.tdl";
  (void)platform::removeFile(ini + ".hisabot.bak");
  check(platform::writeFile(ini, std::string(reinterpret_cast<const char*>(data), size)).ok());

  check(patchIni(ini, addon, true).ok());
  check(iniHasTDL(ini, addon));
  std::string added = platform::readFile(ini).val;
  check(patchIni(ini, addon, true).ok());
  check(platform::readFile(ini).val == added);  // a second addition changes nothing

  check(patchIni(ini, addon, false).ok());
  check(patchIni(ini, addon, true).ok());
  check(iniHasTDL(ini, addon));
  return 0;
}
