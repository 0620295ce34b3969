// Install and uninstall: the install folder, the logon start, tally.ini edits and the dialogs.
#include "installer/install_windows.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <vector>

#include "addon/addon.h"
#include "base/text.h"
#include "installer/ini.h"
#include "platform/command_line.h"
#include "platform/platform.h"
#include "platform/system.h"

namespace hisabot::installer {

namespace {

constexpr std::string_view kBrandLine = "Hisabot - AI Assistant for TallyPrime";
constexpr std::string_view kTitle = kBrandLine;
constexpr int kPort = 8765;
constexpr const char* kExeName = "Hisabot.exe";
constexpr const char* kRunKey = "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run";

// Message-box styles and the buttons that continue.
constexpr unsigned long kTopmost = 0x40000;
constexpr unsigned long kConfirm = 36, kTallyOpen = 49, kError = 48, kReport = 64;
constexpr int kIdOk = 1, kIdCancel = 2, kIdYes = 6, kIdNo = 7;
constexpr unsigned long kButtonSet = 0xF, kOkCancel = 1, kYesNo = 4, kSecondIsDefault = 0x100;
constexpr unsigned long kDetachedNoWindow = platform::kCreateNoWindow | platform::kDetachedProcess;
// Long enough for a bridge to close its files, short enough for a deployment tool.
constexpr std::chrono::seconds kStopWait{10};

struct InstallPaths {
  std::string dir, exe, addon;
};

InstallPaths installPaths(platform::System& system) {
  std::string dir = installDir(system);
  return {dir, platform::pathJoin(dir, kExeName), platform::pathJoin(dir, "Hisabot.tdl")};
}

// Runs one of Windows' tools hidden and waits for it; the error tells that it did not start or failed.
Err runTool(platform::System& system, std::string_view name, std::vector<std::string> args) {
  auto run = system.startProcess({.program = platform::systemTool(name), .args = std::move(args), .wait = true});
  if (!run.ok()) return run.error();
  if (run.value().exitCode != 0) return errorf(std::string(name) + " ended with status " + std::to_string(run.value().exitCode));
  return {};
}

Err startDetached(platform::System& system, platform::ProcessLaunch launch) {
  launch.creationFlags = kDetachedNoWindow;
  return system.startProcess(launch).error();
}

std::string joined(const std::vector<std::string>& items, std::string_view separator) {
  std::string out;
  for (size_t i = 0; i < items.size(); ++i) out += (i ? std::string(separator) : "") + items[i];
  return out;
}

// What an installation did beyond the files of its folder.
struct Outcome {
  std::vector<std::string> done;     // Tally folders whose tally.ini lists the add-on
  std::vector<std::string> failed;   // Tally folders left without it, each with the reason
  std::vector<std::string> notices;  // changes to tally.ini besides the add-on's line
  std::vector<std::string> undone;   // other steps that did not succeed, in words

  bool complete() const { return !done.empty() && failed.empty() && undone.empty(); }
};

std::string installReport(const Outcome& outcome, const std::string& addonPath) {
  std::string report = outcome.complete() ? "Installation complete.\n\n" : "Installation incomplete.\n\n";
  if (!outcome.done.empty()) {
    report += "The TDL was added to TallyPrime at:\n   " + joined(outcome.done, "\n   ") + "\n\n" +
              "Now open TallyPrime -> Gateway of Tally -> \"AI Assistant\".\n";
  }
  if (outcome.done.empty() && outcome.failed.empty()) {
    report += "No TallyPrime was found on this computer (a folder holding tally.exe and tally.ini).\n";
  }
  if (!outcome.failed.empty()) {
    report += std::string(outcome.done.empty() ? "" : "\n") + "The TDL could not be added to TallyPrime at:\n   " +
              joined(outcome.failed, "\n   ") + "\n";
  }
  if (outcome.done.empty() || !outcome.failed.empty()) {
    report += "In TallyPrime press F1 (Help) > TDL & Add-On > F4 and add this file:\n   " + addonPath + "\n";
  }
  for (const std::string& line : outcome.notices) report += "\n" + line + "\n";
  for (const std::string& line : outcome.undone) report += "\n" + line + "\n";
  return report +
         "\nTo choose an AI provider, use AI Assistant > AI Settings inside Tally.\n"
         "Ready-made Reports and GST Reports work without any API key.\n\n" +
         std::string(kBrandLine);
}

// Turning "User TDL" on loads every add-on the file lists, not only this one.
std::string switchNotice(const std::string& ini, const std::vector<std::string>& others) {
  std::string notice = "\"User TDL\" was not Yes in " + ini +
                       "; it is Yes now, and goes back when Hisabot is removed.";
  if (others.empty()) return notice;
  return notice + " These add-ons listed there load again as well:\n   " + joined(others, "\n   ");
}

// Whether cmd reads the folder inside double quotes as nothing but a path: no
// quote, no variable or delayed expansion, no escape or control character, and
// an absolute path ending in our own folder name.
bool safeForCmd(const std::string& dir) {
  for (unsigned char c : dir) {
    if (c < 0x20 || c == '"' || c == '%' || c == '!' || c == '^') return false;
  }
  std::filesystem::path path(dir);
  return path.is_absolute() && equalFoldAscii(path.filename().string(), "Hisabot");
}

// The button a box answers with when Return is pressed.
int defaultButton(unsigned long flags) {
  bool second = flags & kSecondIsDefault;
  if ((flags & kButtonSet) == kOkCancel) return second ? kIdCancel : kIdOk;
  if ((flags & kButtonSet) == kYesNo) return second ? kIdNo : kIdYes;
  return kIdOk;
}

// Beside the setup program, where the log outlives the run; when that is the install
// folder, which an uninstallation deletes, or cannot be written, in the user's temp folder.
void openSetupLog(runtime::Services& services, platform::System& system, const std::string& installFolder) {
  for (const std::string& dir : {services.appDir(), system.tempDir()}) {
    if (equalFoldAscii(dir, installFolder)) continue;
    services.log().open(platform::pathJoin(dir, kSetupLogName), false);
    if (services.log().fileOpen()) return;
  }
}

// Message boxes, or for a quiet run the setup log, where every question takes its default answer.
class Dialog {
 public:
  Dialog(runtime::Services& services, platform::System& system, bool quiet, const std::string& installFolder)
      : log_(services.log()), system_(system), quiet_(quiet) {
    if (quiet_) openSetupLog(services, system, installFolder);
  }
  platform::System& system() const { return system_; }
  bool quiet() const { return quiet_; }
  int show(std::string_view text, unsigned long flags) const {
    if (!quiet_) return msgBox(system_, text, flags);
    note(text);
    return defaultButton(flags);
  }
  // A line for the log alone, naming what failed and where.
  void note(std::string_view text) const { log_.line("installer: " + std::string(text)); }
  int fail(std::string_view text) const {
    show(text, kError);
    return kFailed;
  }

 private:
  runtime::Log& log_;
  platform::System& system_;
  bool quiet_;
};

// Asks until TallyPrime is closed; false when the user gives up, and at once in a quiet
// run, where the default answer would ask again for ever with nobody there to close it.
bool tallyClosed(const Dialog& dialog, std::string_view run) {
  while (tallyRunning(dialog.system())) {
    if (dialog.quiet()) {
      dialog.show("TallyPrime is currently open. Close it and run the " + std::string(run) + " again.", kError);
      return false;
    }
    if (dialog.show("TallyPrime is currently open.\n\nPlease close TallyPrime, then click OK.", kTallyOpen) != kIdOk) {
      return false;
    }
  }
  return true;
}

// Ends every other Hisabot.exe, the running bridge above all, through the system's process list.
Err stopOtherCopies(platform::System& system) {
  auto running = system.runningProcesses();
  if (!running.ok()) return running.error();
  unsigned long self = platform::currentProcessId();
  for (const platform::RunningProcess& process : running.value()) {
    if (process.id == self || !equalFoldAscii(process.name, kExeName)) continue;
    if (Err e = system.endProcess(process.id, kStopWait)) return errorf("could not stop the running Hisabot: " + e.msg);
  }
  return {};
}

// A quiet run has nobody to answer the administrator prompt, so it edits as the user alone.
std::string elevationExe(const Dialog& dialog, const InstallPaths& paths) { return dialog.quiet() ? "" : paths.exe; }

// Adds the add-on to every tally.ini found, noting each one's outcome.
void registerAddon(const Dialog& dialog, const InstallPaths& paths, Outcome& outcome) {
  for (const std::string& ini : findTallyInis(dialog.system())) {
    IniAddons before = readIniAddons(ini, paths.addon);
    std::string folder = platform::dirName(ini);
    if (Err e = addAddonToIni(dialog.system(), ini, paths.addon, elevationExe(dialog, paths))) {
      dialog.note("could not add the add-on to " + ini + ": " + e.msg);
      outcome.failed.push_back(folder + " (" + e.msg + ")");
      continue;
    }
    outcome.done.push_back(folder);
    if (!before.userTdlOn()) outcome.notices.push_back(switchNotice(ini, before.others));
  }
}

// The small files, the logon start and the bridge: each failure is noted in words.
void installRest(platform::System& system, const InstallPaths& paths, Outcome& outcome) {
  for (auto [name, text] : {std::pair<const char*, std::string>{"Uninstall.cmd", std::string(uninstallCmdText())},
                            {"Settings.url", settingsUrlText()}}) {
    if (Err e = platform::writeFile(platform::pathJoin(paths.dir, name), text)) {
      outcome.undone.push_back(std::string(name) + " was not written: " + e.msg);
    }
  }
  if (Err e = runTool(system, "reg", {"add", kRunKey, "/v", "Hisabot", "/t", "REG_SZ", "/d", "\"" + paths.exe + "\" --run", "/f"})) {
    outcome.undone.push_back("Hisabot will not start by itself when Windows starts: " + e.msg);
  }
  if (Err e = startDetached(system, {.program = paths.exe, .args = {"--run"}})) {
    outcome.undone.push_back("The bridge did not start: " + e.msg);
  }
}

// A value that is not there makes reg delete fail, and is no failure here.
Err deleteRunValue(platform::System& system) {
  Err absent = runTool(system, "reg", {"query", kRunKey, "/v", "Hisabot"});
  if (absent) return {};
  return runTool(system, "reg", {"delete", kRunKey, "/v", "Hisabot", "/f"});
}

// Deletes the folder once this process, which runs from it, has ended: the pause lets a
// quiet removal end first with its own exit status.
void removeFolderLater(platform::System& system, const std::string& dir) {
  // cmd would look for ping in its working folder first. With /S it takes the text
  // inside the outer quotes as it is, the quoted tool path included.
  platform::ProcessLaunch cmd{.program = platform::systemTool("cmd"), .args = {"/S", "/C"}, .workDir = system.tempDir()};
  std::string script = platform::quoteArg(platform::systemTool("ping")) + " -n 3 127.0.0.1 >nul & rmdir /S /Q \"" + dir + "\"";
  cmd.rawTail = "\"" + script + "\"";
  (void)startDetached(system, std::move(cmd));  // what it leaves behind the report already names
}

bool runsFrom(const std::string& dir) { return equalFoldAscii(platform::dirName(platform::executablePath()), dir); }

}  // namespace

std::string installDir(platform::System& system) {
  std::string base = system.envVar("LOCALAPPDATA");
  if (base.empty()) base = platform::pathJoin(platform::pathJoin(system.envVar("USERPROFILE"), "AppData"), "Local");
  return platform::pathJoin(base, "Hisabot");
}

bool tallyRunning(platform::System& system) {
  auto running = system.runningProcesses();
  return running.ok() && std::any_of(running.value().begin(), running.value().end(), [](const platform::RunningProcess& p) {
           return equalFoldAscii(p.name, "tally.exe");
         });
}

Err copyFile(const std::string& source, const std::string& destination) {
  auto bytes = platform::readFile(source);
  if (!bytes.ok()) return bytes.error();
  return platform::writeFile(destination, bytes.value());
}

int msgBox(platform::System& system, std::string_view text, unsigned long flags) {
  return system.messageBox(text, kTitle, flags | kTopmost);
}

std::string_view uninstallCmdText() { return "@echo off\r\nstart \"\" \"%~dp0Hisabot.exe\" --uninstall\r\n"; }

std::string settingsUrlText() {
  return "[InternetShortcut]\r\nURL=http://localhost:" + std::to_string(kPort) + "/\r\n";
}

int install(runtime::Services& services, platform::System& system, bool quiet) {
  InstallPaths paths = installPaths(system);
  Dialog dialog(services, system, quiet, paths.dir);
  if (dialog.show("Install Hisabot?\n\nThis adds \"AI Assistant\" to the Gateway of Tally in TallyPrime.\n"
                  "Installation takes only a few seconds.\n\n" +
                      std::string(kBrandLine),
                  kConfirm) != kIdYes) {
    return kFailed;
  }
  if (!tallyClosed(dialog, "installation")) return kFailed;
  std::string self = platform::executablePath();
  // Started as the installed copy, the installer neither stops nor copies itself.
  bool fromElsewhere = !equalFoldAscii(self, paths.exe);
  if (fromElsewhere) {
    if (Err e = stopOtherCopies(system)) return dialog.fail("Could not replace the running Hisabot:\n" + e.msg);
  }
  if (Err e = platform::makeDirs(paths.dir)) return dialog.fail("Could not create the folder:\n" + paths.dir + "\n\n" + e.msg);
  if (fromElsewhere) {
    if (Err e = copyFile(self, paths.exe)) return dialog.fail("Could not copy the file:\n" + e.msg);
  }
  // tally.ini may only ever name an add-on file that is there and current.
  if (Err e = platform::writeFile(paths.addon, addon::addonText())) {
    return dialog.fail("Could not write the add-on:\n" + e.msg);
  }
  Outcome outcome;
  installRest(system, paths, outcome);
  registerAddon(dialog, paths, outcome);
  for (const std::string& line : outcome.undone) dialog.note(line);
  dialog.show(installReport(outcome, paths.addon), outcome.complete() ? kReport : kError);
  return outcome.complete() ? kDone : kPartly;
}

int uninstall(runtime::Services& services, platform::System& system, bool quiet) {
  InstallPaths paths = installPaths(system);
  Dialog dialog(services, system, quiet, paths.dir);
  if (dialog.show("Remove Hisabot from this computer?", kConfirm) != kIdYes) return kFailed;
  if (!tallyClosed(dialog, "removal")) return kFailed;
  // A tally.ini left naming the add-on must keep its file: nothing is removed past a failure.
  std::vector<std::string> notices;
  for (const std::string& ini : findTallyInis(system)) {
    bool wasOn = readIniAddons(ini, paths.addon).userTdlOn();
    if (Err e = removeAddonFromIni(system, ini, paths.addon, elevationExe(dialog, paths))) {
      dialog.note("could not remove the add-on from " + ini + ": " + e.msg);
      return dialog.fail("Hisabot was not removed: " + ini + " still lists the add-on (" + e.msg +
                         ").\nRun the removal again as administrator, or delete the line naming\n   " + paths.addon +
                         "\nfrom that file by hand.");
    }
    if (wasOn && !readIniAddons(ini, paths.addon).userTdlOn()) {
      notices.push_back("\"User TDL\" is back to what it was before Hisabot was installed in " + ini + ".");
    }
  }
  std::vector<std::string> undone;
  if (Err e = deleteRunValue(system)) undone.push_back("The start with Windows could not be removed: " + e.msg);
  if (Err e = stopOtherCopies(system)) undone.push_back(e.msg);
  bool later = runsFrom(paths.dir) && safeForCmd(paths.dir);
  Err removed = runsFrom(paths.dir) ? (later ? Err{} : errorf("Hisabot could not remove its folder by itself"))
                                    : platform::removeTree(paths.dir);
  if (removed) undone.push_back(removed.msg + ". Please delete this folder by hand:\n   " + paths.dir);
  for (const std::string& line : undone) dialog.note(line);
  if (later) dialog.note("the folder " + paths.dir + " is deleted once this program has ended");
  std::string report = undone.empty() ? "Hisabot has been removed. (AI Assistant will no longer appear when TallyPrime is reopened.)"
                                      : "Hisabot was removed from TallyPrime, but not completely:\n" + joined(undone, "\n");
  for (const std::string& line : notices) report += "\n\n" + line;
  dialog.show(report, undone.empty() ? kReport : kError);
  if (later) removeFolderLater(system, paths.dir);
  return undone.empty() ? kDone : kPartly;
}

}  // namespace hisabot::installer
