// The eleven AI choices and the mapping of the add-on's provider labels onto them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace hisabot::planner {

struct ProviderInfo {
  std::string ID;       // lower-case, stored as the configuration's Provider
  std::string Name;     // shown to the user and reported as the provider that answered
  std::string BaseURL;  // API base without a trailing "/"; empty for "builtin" and "custom"
  std::string KeyURL;   // where a key is made (Ollama: its download page)
  std::string Note;     // one line of advice under the provider choice
  bool NoKey = false;   // works without an API key
  std::vector<std::string> Prefer;  // lower-case model-name fragments, best first
};

// The settings page's view of one provider, made afresh per request.
struct ProviderView {
  std::string ID;
  std::string Name;
  std::string KeyURL;
  std::string Note;
  bool NoKey = false;
  std::string KeyMask;  // the saved key masked; empty when none is saved
  std::string Model;    // the saved model; empty means automatic choice
  bool HasKey = false;
  bool KeyLost = false;  // the stored key cannot be read on this computer: it must be entered again
};

// In table order: the settings page's choice list and the fallback order.
const std::vector<ProviderInfo>& providers();

// The row whose ID is byte for byte `id`, or null.
const ProviderInfo* providerByID(std::string_view id);

// The row named by the first alias fragment found in the lower-cased label, or null.
const ProviderInfo* providerFromLabel(std::string_view label);

// Lower case for matching: ASCII letters, plus the two non-ASCII letters whose
// lower case is ASCII (KELVIN SIGN, CAPITAL I WITH DOT); other bytes unchanged.
std::string lowerForMatch(std::string_view text);

}  // namespace hisabot::planner
