// Install and uninstall for the current user, with their message-box dialogs.
#pragma once

#include <string>
#include <string_view>

#include "base/err.h"
#include "platform/system.h"
#include "runtime/services.h"

namespace hisabot::installer {

// Exit statuses of install and uninstall: done; failed or cancelled, nothing of note
// changed; and done in part, the report naming what is left to do by hand.
inline constexpr int kDone = 0, kFailed = 1, kPartly = 3;

// The log of a quiet run, beside the setup program or in the user's temp folder.
inline constexpr std::string_view kSetupLogName = "Hisabot-setup.log";

// The folder Hisabot in the user's local application data folder.
std::string installDir(platform::System& system);

// Whether a process tally.exe runs, by the system's process list.
bool tallyRunning(platform::System& system);

// Copies the file's bytes; returns the first error of reading or writing.
Err copyFile(const std::string& source, const std::string& destination);

// A topmost message box titled with the product name; returns the button pressed.
int msgBox(platform::System& system, std::string_view text, unsigned long flags);

// The contents of the two small files written beside the program.
std::string_view uninstallCmdText();
std::string settingsUrlText();

// Runs the installation dialog from start to end; quiet, no box shows: each question
// takes its default answer and the texts go to Hisabot-setup.log beside the program (the services'
// app folder) or in the temp folder. Every box, program and process goes through `system`.
// Returns the exit status.
int install(runtime::Services& services, platform::System& system, bool quiet = false);
// Runs the removal dialog from start to end, quiet as install. Returns the exit status.
int uninstall(runtime::Services& services, platform::System& system, bool quiet = false);

}  // namespace hisabot::installer
