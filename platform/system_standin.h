// POSIX stand-in for the shell facilities of system.h: it records every call
// and answers from a script, so installer dialogs run as tests.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/system.h"

namespace hisabot::platform::standin {

struct Call {
  std::string kind{};               // "messageBox", "process", "shellExecute", "endProcess" or "pause"
  std::vector<std::string> args{};  // messageBox: text, title; process: program, args..., raw tail when not empty;
                                  // shellExecute: verb, file, params; endProcess: id; pause: milliseconds
  unsigned long flags = 0;        // message box style or creation flags
  bool wait = false;
  std::string workDir{};
};

// Answers for the calls; an unset function answers 0, no output and false.
struct Script {
  std::function<int(const Call&)> messageBox{};
  std::function<std::string(const Call&)> process{};  // the captured output
  std::function<unsigned long(const Call&)> exitCode{};
  std::function<std::vector<RunningProcess>()> processes{};  // not recorded: lists change nothing
  std::function<Err(const Call&)> endProcess{};
  std::function<bool(const Call&)> shellExecute{};
  // The folder whose subfolders "C" to "J" stand for the drive roots; empty: no drives.
  std::string drives{};
};

// Replaces the script and forgets the calls recorded so far.
void reset(Script script = {});
// The calls since the last reset, in order.
std::vector<Call> calls();

}  // namespace hisabot::platform::standin
