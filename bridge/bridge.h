// Bridge start-up and the mode dispatch of the executable.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/err.h"
#include "bridge/server.h"

namespace hisabot::bridge {

// Exit statuses shared by every mode; the installer adds its own above these.
inline constexpr int kExitOk = 0, kExitFailed = 1, kExitUsage = 2;

// Loads config.json, binds the port, starts log.txt afresh (appending while the port
// is another's), logs the start line once bound and serves until the listener fails.
// Returns the exit status: never 0, as it returns only when serving stopped.
int runBridge(runtime::Services& services, Routes routes);

struct Modes {
  std::function<int()> bridge;
  std::function<int(bool quiet)> install;
  std::function<int(bool quiet)> uninstall;
  std::function<Err(const std::string& ini, const std::string& addon, bool add)> patchIni;
  // Where the usage and the outcome of the tally.ini edit go; the console when empty.
  std::function<void(std::string_view)> print = nullptr;
};

// The command-line forms, one a line, with the exit statuses.
std::string_view usageText();

// Chooses the mode from the arguments (exact, case-sensitive) and runs it. No argument
// installs with dialogs; a form not in the usage prints the usage and returns 2
// without running anything. Returns the exit status.
int dispatch(const std::vector<std::string>& args, const Modes& modes);

}  // namespace hisabot::bridge
