// A real bridge process for end-to-end tests and benchmarks (POSIX only).
#pragma once

#include <memory>
#include <string>

#include "base/err.h"

namespace hisabot::standin {

class BridgeProcess {
 public:
  // Starts `exe --run` with HISABOT_DIR set to `dir` and waits until it holds
  // and serves 127.0.0.1:8765; fails when it exits first (another process has
  // the port) or takes longer than ten seconds.
  static Res<std::unique_ptr<BridgeProcess>> start(const std::string& exe, const std::string& dir);
  // Ends the process.
  ~BridgeProcess();
  BridgeProcess(const BridgeProcess&) = delete;
  BridgeProcess& operator=(const BridgeProcess&) = delete;

  int pid() const { return pid_; }
  bool running() const;
  // The bridge's log.txt as it stands.
  std::string log() const;
  // The process's peak resident memory (VmHWM) in bytes; 0 when unknown.
  long long peakMemory() const;

 private:
  BridgeProcess(int pid, std::string dir) : pid_(pid), dir_(std::move(dir)) {}
  int pid_;
  std::string dir_;
};

}  // namespace hisabot::standin
