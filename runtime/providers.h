// The AI providers a configuration may name, read from providers.txt, which the build embeds.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace hisabot::runtime {

struct ProviderInfo {
  std::string ID;       // lower-case, stored as the configuration's Provider
  std::string Name;     // shown to the user and reported as the provider that answered
  std::string BaseURL;  // API base without a trailing "/"; empty for "builtin" and "custom"
  std::string KeyURL;   // where a key is made (Ollama: its download page)
  std::string Note;     // one line of advice under the provider choice
  bool NoKey = false;   // works without an API key
  std::vector<std::string> Prefer;  // lower-case model-name fragments, best first
  std::vector<std::string> Labels;  // lower-case fragments of the add-on's provider labels that name it
};

// In table order: the settings page's choice list and the fallback order.
const std::vector<ProviderInfo>& providers();

// The row whose ID is byte for byte `id`, or null.
const ProviderInfo* providerByID(std::string_view id);

// Whether `id` is byte for byte the ID of a provider.
bool isProviderId(std::string_view id);

}  // namespace hisabot::runtime
