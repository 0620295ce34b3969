// POSIX side of system.h: real folder listing, and a stand-in that records
// message boxes, processes, shell calls and waits and answers from a script.
#include "platform/system_standin.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <mutex>

#include "platform/platform.h"

namespace hisabot::platform {
namespace standin {
namespace {

struct State {
  std::mutex mu;
  Script script;
  std::vector<Call> calls;
};

State& state() {
  static State s;
  return s;
}

// Records the call; returns a copy of the script to answer it outside the lock.
Script record(Call call) {
  State& s = state();
  std::lock_guard lock(s.mu);
  s.calls.push_back(std::move(call));
  return s.script;
}

}  // namespace

void reset(Script script) {
  State& s = state();
  std::lock_guard lock(s.mu);
  s.script = std::move(script);
  s.calls.clear();
}

std::vector<Call> calls() {
  State& s = state();
  std::lock_guard lock(s.mu);
  return s.calls;
}

}  // namespace standin

int messageBox(std::string_view text, std::string_view title, unsigned long style) {
  standin::Call call{"messageBox", {std::string(text), std::string(title)}, style};
  standin::Script script = standin::record(call);
  return script.messageBox ? script.messageBox(call) : 0;
}

Res<ProcessResult> startProcess(const ProcessLaunch& launch) {
  bool waited = launch.wait || launch.captureOutput;
  standin::Call call{"process", {launch.program}, launch.creationFlags, waited, launch.workDir};
  call.args.insert(call.args.end(), launch.args.begin(), launch.args.end());
  if (!launch.rawTail.empty()) call.args.push_back(launch.rawTail);
  standin::Script script = standin::record(call);
  ProcessResult result;
  if (launch.captureOutput && script.process) result.output = script.process(call);
  if (waited && script.exitCode) result.exitCode = script.exitCode(call);
  return result;
}

Res<std::vector<RunningProcess>> runningProcesses() {
  standin::Script script;
  {
    auto& s = standin::state();
    std::lock_guard lock(s.mu);
    script = s.script;
  }
  return script.processes ? script.processes() : std::vector<RunningProcess>{};
}

Err endProcess(unsigned long id, std::chrono::milliseconds) {
  standin::Call call{"endProcess", {std::to_string(id)}};
  standin::Script script = standin::record(call);
  return script.endProcess ? script.endProcess(call) : Err{};
}

bool shellExecute(std::string_view verb, std::string_view file, std::string_view params) {
  standin::Call call{"shellExecute", {std::string(verb), std::string(file), std::string(params)}};
  standin::Script script = standin::record(call);
  return script.shellExecute && script.shellExecute(call);
}

std::string systemTool(std::string_view name) { return "C:\\Windows\\system32\\" + std::string(name) + ".exe"; }

std::string driveRoot(char letter) {
  auto& s = standin::state();
  std::lock_guard lock(s.mu);
  if (s.script.drives.empty()) return "";
  return pathJoin(s.script.drives, std::string(1, letter));
}

void pause(std::chrono::milliseconds duration) {
  (void)standin::record({"pause", {std::to_string(duration.count())}});
}

unsigned long currentProcessId() { return static_cast<unsigned long>(::getpid()); }

std::string tempDir() {
  std::string dir = getEnv("TMPDIR");
  return dir.empty() ? "/tmp" : dir;
}

Res<std::vector<std::string>> listDir(const std::string& path) {
  std::error_code ec;
  std::vector<std::string> names;
  for (std::filesystem::directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec)) {
    names.push_back(it->path().filename().string());
  }
  if (ec) return errorf("list " + path + ": " + ec.message());
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace hisabot::platform
