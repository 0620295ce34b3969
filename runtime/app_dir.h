// appDir: the folder of config.json, log.txt and the request dumps.
#pragma once

#include <string>
#include <string_view>

namespace hisabot::runtime {

// The executable's folder, or HISABOT_DIR when that is set and not empty.
std::string resolveAppDir();

// Fixed once at start by main; tests point it at a temporary folder.
void setAppDir(std::string dir);
const std::string& appDir();
// appDir joined with a bare file name.
std::string appPath(std::string_view name);

}  // namespace hisabot::runtime
