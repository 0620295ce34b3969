// The app folder: config.json, log.txt and the request dumps.
#pragma once

#include <string>

namespace hisabot::runtime {

// The executable's folder, or HISABOT_DIR when that is set and not empty.
std::string resolveAppDir();

}  // namespace hisabot::runtime
