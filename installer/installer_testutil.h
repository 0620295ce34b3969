// Helpers shared by the installer's tests: a system that records its calls, whole-file read and write.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"
#include "platform/system.h"

namespace hisabot::installer {

// Records every call and answers from a script, so installer dialogs run as tests.
class FakeSystem final : public platform::System {
 public:
  struct Call {
    std::string kind{};               // "messageBox", "process", "shellExecute", "endProcess" or "pause"
    std::vector<std::string> args{};  // messageBox: text, title; process: program, args..., raw tail when not empty;
                                      // shellExecute: verb, file, params; endProcess: id; pause: milliseconds
    unsigned long flags = 0;          // message box style or creation flags
    bool wait = false;
    std::string workDir{};
  };

  // Answers for the calls; an unset function answers 0, no output and false.
  struct Script {
    std::function<int(const Call&)> messageBox{};
    std::function<std::string(const Call&)> process{};  // the captured output
    std::function<unsigned long(const Call&)> exitCode{};
    std::function<std::vector<platform::RunningProcess>()> processes{};  // not recorded: lists change nothing
    std::function<Err(const Call&)> endProcess{};
    std::function<bool(const Call&)> shellExecute{};
    // The folder whose subfolders "C" to "J" stand for the drive roots; empty: no drives.
    std::string drives{};
  };

  // The environment the installer reads, which a reset keeps; a name not here is unset.
  std::map<std::string, std::string, std::less<>> env{};
  std::string temp{};  // the temp folder

  // Replaces the script and forgets the calls recorded so far.
  void reset(Script script) {
    script_ = std::move(script);
    calls_.clear();
  }
  // The calls since the last reset, in order.
  const std::vector<Call>& calls() const { return calls_; }

  int messageBox(std::string_view text, std::string_view title, unsigned long style) override {
    Call call = record({"messageBox", {std::string(text), std::string(title)}, style});
    return script_.messageBox ? script_.messageBox(call) : 0;
  }
  Res<platform::ProcessResult> startProcess(const platform::ProcessLaunch& launch) override {
    bool waited = launch.wait || launch.captureOutput;
    Call call{"process", {launch.program}, launch.creationFlags, waited, launch.workDir};
    call.args.insert(call.args.end(), launch.args.begin(), launch.args.end());
    if (!launch.rawTail.empty()) call.args.push_back(launch.rawTail);
    record(call);
    platform::ProcessResult result;
    if (launch.captureOutput && script_.process) result.output = script_.process(call);
    if (waited && script_.exitCode) result.exitCode = script_.exitCode(call);
    return result;
  }
  Res<std::vector<platform::RunningProcess>> runningProcesses() override {
    return script_.processes ? script_.processes() : std::vector<platform::RunningProcess>{};
  }
  Err endProcess(unsigned long id, std::chrono::milliseconds) override {
    Call call = record({"endProcess", {std::to_string(id)}});
    return script_.endProcess ? script_.endProcess(call) : Err{};
  }
  bool shellExecute(std::string_view verb, std::string_view file, std::string_view params) override {
    Call call = record({"shellExecute", {std::string(verb), std::string(file), std::string(params)}});
    return script_.shellExecute && script_.shellExecute(call);
  }
  std::string driveRoot(char letter) override {
    return script_.drives.empty() ? "" : platform::pathJoin(script_.drives, std::string(1, letter));
  }
  std::string envVar(std::string_view name) override {
    auto found = env.find(name);
    return found == env.end() ? "" : found->second;
  }
  std::string tempDir() override { return temp; }
  // Recorded, and over at once.
  void pause(std::chrono::milliseconds duration) override { record({"pause", {std::to_string(duration.count())}}); }

 private:
  // A copy, which stays whole while an answer records calls of its own.
  Call record(Call call) {
    calls_.push_back(call);
    return call;
  }

  Script script_;
  std::vector<Call> calls_;
};

inline std::string readAll(const std::string& path) { return platform::readFile(path).value(); }

// Writes the file, creating its folders.
inline void writeAll(const std::string& path, std::string_view bytes) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  ASSERT_TRUE(platform::writeFile(path, bytes).ok()) << path;
}

}  // namespace hisabot::installer
