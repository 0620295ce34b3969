// The TallyPrime add-on text that the executable carries.
#pragma once

#include <string_view>

// Hisabot.tdl byte for byte.
std::string_view addonText();
