// The AI choices as the planner and the settings read them, and the mapping of the add-on's provider labels onto them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "runtime/providers.h"

namespace hisabot::planner {

using runtime::ProviderInfo;
using runtime::providerByID;
using runtime::providers;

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

// The first row, in table order, with a label fragment found in the lower-cased label, or null.
const ProviderInfo* providerFromLabel(std::string_view label);

// Lower case for matching: ASCII letters, plus the two non-ASCII letters whose
// lower case is ASCII (KELVIN SIGN, CAPITAL I WITH DOT); other bytes unchanged.
std::string lowerForMatch(std::string_view text);

}  // namespace hisabot::planner
