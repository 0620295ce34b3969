// Bridge start-up and the mode dispatch of the executable.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "bridge/server.h"

namespace hisabot::bridge {

// Loads config.json, binds the port, starts log.txt afresh (appending while the port
// is another's), logs the start line and serves until the listener fails.
void runBridge(Routes routes);

struct Modes {
  std::function<void()> bridge;
  std::function<int(bool quiet)> install;
  std::function<int(bool quiet)> uninstall;
  std::function<void(const std::string& ini, const std::string& addon, bool add)> patchIni;
};

// Chooses the mode from the first argument (exact, case-sensitive) and runs it; "--quiet"
// after "--install" or "--uninstall" runs it without dialogs. Returns the exit status.
int dispatch(const std::vector<std::string>& args, const Modes& modes);

}  // namespace hisabot::bridge
