// Bridge start-up and the mode dispatch of the executable.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "bridge/server.h"

// Truncates log.txt, loads config.json, logs the start line and serves until the listener fails.
void runBridge(Routes routes);

struct Modes {
  std::function<void()> bridge;
  std::function<void()> install;
  std::function<void()> uninstall;
  std::function<void(const std::string& ini, const std::string& addon, bool add)> patchIni;
};

// Chooses the mode from the first argument (exact, case-sensitive) and runs it.
void dispatch(const std::vector<std::string>& args, const Modes& modes);
