// Install and uninstall for the current user, with their message-box dialogs.
#pragma once

#include <string>
#include <string_view>

#include "base/err.h"

namespace hisabot::installer {

// The folder Hisabot in the user's local application data folder.
std::string installDir();

// Whether a process tally.exe runs, by tasklist's output.
bool tallyRunning();

// Copies the file's bytes; returns the first error of reading or writing.
Err copyFile(const std::string& source, const std::string& destination);

// A topmost message box titled with the product name; returns the button pressed.
int msgBox(std::string_view text, unsigned long flags);

// The contents of the two small files written beside the program.
std::string_view uninstallCmdText();
std::string settingsUrlText();

// Runs the installation dialog from start to end; quiet, no box shows: each question
// takes its default answer and the texts go to log.txt. The exit status: 0 when installed.
int install(bool quiet = false);
// Runs the removal dialog from start to end, quiet as install; 0 when removed.
int uninstall(bool quiet = false);

}  // namespace hisabot::installer
