// Shell facilities of the installer: message boxes, child processes, the shell's "runas", folders.
// win32.cpp implements them; on POSIX system_standin.cpp records the calls instead (see system_standin.h).
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "base/err.h"

namespace hisabot::platform {

// Process creation flags, with Windows' values.
inline constexpr unsigned long kCreateNoWindow = 0x08000000;
inline constexpr unsigned long kDetachedProcess = 0x00000008;

// Shows a message box with no owner window; returns the number of the button pressed.
int messageBox(std::string_view text, std::string_view title, unsigned long style);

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

// Starts a program with its window hidden. The result holds its standard
// output when captureOutput is set and its exit code when waited for; the
// error tells that it did not start.
Res<ProcessResult> startProcess(const ProcessLaunch& launch);

struct RunningProcess {
  unsigned long id = 0;
  std::string name{};  // the program file's name, "tally.exe"
};

// Every process of this session and others that the system lists.
Res<std::vector<RunningProcess>> runningProcesses();

// Ends the process and waits up to `wait` for it to be gone; a process that is gone already is no error.
Err endProcess(unsigned long id, std::chrono::milliseconds wait);

// ShellExecuteW with no owner window, no working folder and a hidden window;
// true when the shell started the program (with "runas", after the user agreed).
bool shellExecute(std::string_view verb, std::string_view file, std::string_view params);

// The full path of one of Windows' own tools ("reg" is reg.exe in the system folder), so
// that a program of that name planted beside the installer or in the working folder never runs.
std::string systemTool(std::string_view name);

// The running process's id.
unsigned long currentProcessId();

// The system's folder for temporary files.
std::string tempDir();

// The names in a folder (without "." and ".."), sorted by byte value.
Res<std::vector<std::string>> listDir(const std::string& path);

// The root folder of a drive, "C:\" for 'C'.
std::string driveRoot(char letter);

// Waits; the POSIX stand-in records the wait and returns at once.
void pause(std::chrono::milliseconds duration);

}  // namespace hisabot::platform
