// The TallyPrime add-on text that the executable carries.
#pragma once

#include <string_view>

namespace hisabot::addon {

// Hisabot.tdl byte for byte.
std::string_view addonText();

}  // namespace hisabot::addon
