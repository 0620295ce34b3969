// Shell facilities of the installer: message boxes, child processes, the shell's "runas", folders.
// The calls a test answers itself are a System object (win32.cpp and posix_system.cpp give the
// real one); the rest are plain functions.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/err.h"

namespace hisabot::platform {

// Process creation flags, with Windows' values.
inline constexpr unsigned long kCreateNoWindow = 0x08000000;
inline constexpr unsigned long kDetachedProcess = 0x00000008;

struct ProcessLaunch {
  std::string program{};  // a bare name is looked up on the search path
  // Each is one argument, quoted by the Windows command-line rules.
  std::vector<std::string> args{};
  // Stands unquoted on the command line after the args (a command text for cmd).
  std::string rawTail{};
  unsigned long creationFlags = kCreateNoWindow;
  bool wait = false;
  bool captureOutput = false;  // implies wait
  std::string workDir{}; // empty: the current folder
};

struct ProcessResult {
  std::string output{};        // with captureOutput
  unsigned long exitCode = 0;  // when waited for
};

struct RunningProcess {
  unsigned long id = 0;
  std::string name{};  // the program file's name, "tally.exe"
};

// The calls with effects on the system, or answered by it, which the installer is handed so
// that its tests can stand in for them.
class System {
 public:
  virtual ~System() = default;

  // Shows a message box with no owner window; returns the number of the button pressed.
  virtual int messageBox(std::string_view text, std::string_view title, unsigned long style) = 0;
  // Starts a program with its window hidden. The result holds its standard
  // output when captureOutput is set and its exit code when waited for; the
  // error tells that it did not start.
  virtual Res<ProcessResult> startProcess(const ProcessLaunch& launch) = 0;
  // Every process of this session and others that the system lists.
  virtual Res<std::vector<RunningProcess>> runningProcesses() = 0;
  // Ends the process and waits up to `wait` for it to be gone; a process that is gone already is no error.
  virtual Err endProcess(unsigned long id, std::chrono::milliseconds wait) = 0;
  // ShellExecuteW with no owner window, no working folder and a hidden window;
  // true when the shell started the program (with "runas", after the user agreed).
  virtual bool shellExecute(std::string_view verb, std::string_view file, std::string_view params) = 0;
  // The root folder of a drive, "C:\" for 'C'; empty where there are no drive letters.
  virtual std::string driveRoot(char letter) = 0;
  // The variable's value; empty when it is unset.
  virtual std::string envVar(std::string_view name) = 0;
  // The folder for temporary files.
  virtual std::string tempDir() = 0;
  virtual void pause(std::chrono::milliseconds duration) = 0;
};

// The operating system's own calls. POSIX has no Windows shell: its boxes go to standard
// error with nobody to answer them, and it starts, lists and ends no Windows programs.
std::unique_ptr<System> nativeSystem();

// The full path of one of Windows' own tools ("reg" is reg.exe in the system folder), so
// that a program of that name planted beside the installer or in the working folder never runs.
std::string systemTool(std::string_view name);

// The running process's id.
unsigned long currentProcessId();

// The names in a folder (without "." and ".."), sorted by byte value.
Res<std::vector<std::string>> listDir(const std::string& path);

}  // namespace hisabot::platform
