// Child processes for the POSIX test tools, started from an argument vector with no shell
// in between (POSIX only; posix_process.cpp).
#pragma once

#include <string>
#include <vector>

#include "base/err.h"

namespace hisabot::platform {

struct ChildLaunch {
  std::vector<std::string> argv{};      // the program first; a bare name is looked up on the search path
  std::vector<std::string> extraEnv{};  // "NAME=value", in place of this process's value of NAME
  std::string outputPath{};             // standard output and error, started afresh; input is /dev/null
};

// Starts the program; the value is its process id.
Res<int> spawnChild(const ChildLaunch& launch);

// Asks the process to end (SIGTERM), or ends it (SIGKILL) when `force`; false when there is no such process.
bool signalProcess(int pid, bool force);

// Collects an ended child's status so that it leaves no zombie; returns at once while it runs.
void reapChild(int pid);

}  // namespace hisabot::platform
