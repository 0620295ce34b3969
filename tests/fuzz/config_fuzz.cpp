// Fuzz target: any config.json decodes to a usable record that survives a save and a reload unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "runtime/config.h"
#include "runtime/providers.h"
#include "tests/fuzz/scratch.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  hisabot::runtime::Services& services = scratchServices();
  hisabot::runtime::Log& log = services.log();
  const hisabot::platform::SecretStore& secrets = services.secrets();
  hisabot::runtime::Config config =
      hisabot::runtime::decodeConfig(std::string_view(reinterpret_cast<const char*>(data), size), secrets, log);
  if (!hisabot::runtime::isProviderId(config.Provider) || config.MaxRows <= 0) std::abort();
  if (hisabot::runtime::decodeConfig(encodeConfig(config, secrets, log), secrets, log) != config) std::abort();
  return 0;
}
