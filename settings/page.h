// The settings web page served at "/".
#pragma once

#include <string_view>

namespace hisabot::settings {

// One self-contained HTML document; it talks only to /api/state and /api/save.
std::string_view settingsPage();

}  // namespace hisabot::settings
