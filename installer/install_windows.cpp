// Install and uninstall: the install folder, the logon start, tally.ini edits and the dialogs.
#include "installer/install_windows.h"

#include <chrono>
#include <filesystem>
#include <vector>

#include "addon/addon.h"
#include "base/text.h"
#include "installer/ini.h"
#include "platform/command_line.h"
#include "platform/platform.h"
#include "platform/system.h"
#include "runtime/app_dir.h"
#include "runtime/log.h"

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

struct InstallPaths {
  std::string dir, exe, addon;
};

InstallPaths installPaths() {
  std::string dir = installDir();
  return {dir, platform::pathJoin(dir, kExeName), platform::pathJoin(dir, "Hisabot.tdl")};
}

// Runs one of Windows' tools hidden and waits for it; its outcome is not looked at.
void runTool(std::string_view name, std::vector<std::string> args) {
  (void)platform::startProcess({.program = platform::systemTool(name), .args = std::move(args), .wait = true});
}

void startDetached(platform::ProcessLaunch launch) {
  launch.creationFlags = kDetachedNoWindow;
  (void)platform::startProcess(launch);  // a bridge or cleanup that does not start changes nothing reported
}

std::string joined(const std::vector<std::string>& items, std::string_view separator) {
  std::string out;
  for (size_t i = 0; i < items.size(); ++i) out += (i ? std::string(separator) : "") + items[i];
  return out;
}

std::string installReport(const std::vector<std::string>& done, const std::vector<std::string>& failed,
                          const std::string& addonPath) {
  std::string report = "Installation complete.\n\n";
  if (!done.empty()) {
    report += "The TDL was added to TallyPrime at:\n   " + joined(done, "\n   ") + "\n\n" +
              "Now open TallyPrime -> Gateway of Tally -> \"AI Assistant\".\n";
  }
  if (done.empty() || !failed.empty()) {
    report +=
        "The TallyPrime folder was not found automatically, or the TDL could not be added.\n"
        "In TallyPrime press F1 (Help) > TDL & Add-On > F4 and add this file:\n   " +
        addonPath + "\n";
  }
  return report +
         "\nTo choose an AI provider, use AI Assistant > AI Settings inside Tally.\n"
         "Ready-made Reports and GST Reports work without any API key.\n\n" +
         std::string(kBrandLine);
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

// Message boxes, or for a quiet run log.txt, where every question takes its default answer.
class Dialog {
 public:
  explicit Dialog(bool quiet) : quiet_(quiet) {
    if (quiet_) runtime::openLog(runtime::appPath("log.txt"), false);
  }
  bool quiet() const { return quiet_; }
  int show(std::string_view text, unsigned long flags) const {
    if (!quiet_) return msgBox(text, flags);
    runtime::logLine("installer: " + std::string(text));
    return defaultButton(flags);
  }

 private:
  bool quiet_;
};

// Ends every Hisabot.exe and deletes the folder once they are gone. The first pause lets this
// process end first, so that a quiet removal ends with its own exit status (taskkill's /FI,
// which could spare it, is missing from some taskkill versions).
void removeFolderLater(const std::string& dir, const Dialog& dialog) {
  // cmd would look for taskkill and ping in its working folder first. With /S it takes
  // the text inside the outer quotes as it is, the quoted tool paths included.
  platform::ProcessLaunch cmd{.program = platform::systemTool("cmd"), .args = {"/S", "/C"}, .workDir = platform::tempDir()};
  std::string pause = platform::quoteArg(platform::systemTool("ping")) + " -n 3 127.0.0.1 >nul";
  std::string script = pause + " & " + platform::quoteArg(platform::systemTool("taskkill")) + " /IM " + kExeName + " /F >nul 2>nul";
  if (safeForCmd(dir)) {
    script += " & " + pause + " & rmdir /S /Q \"" + dir + "\"";
  } else {
    dialog.show("Hisabot could not remove its folder by itself. Please delete this folder by hand:\n   " + dir, kError);
  }
  cmd.rawTail = "\"" + script + "\"";
  startDetached(std::move(cmd));
}

}  // namespace

std::string installDir() {
  std::string base = platform::getEnv("LOCALAPPDATA");
  if (base.empty()) base = platform::pathJoin(platform::pathJoin(platform::getEnv("USERPROFILE"), "AppData"), "Local");
  return platform::pathJoin(base, "Hisabot");
}

bool tallyRunning() {
  auto out = platform::startProcess(
      {.program = platform::systemTool("tasklist"), .args = {"/FI", "IMAGENAME eq tally.exe", "/NH"}, .captureOutput = true});
  return lowerAscii(out.val).find("tally.exe") != std::string::npos;
}

Err copyFile(const std::string& source, const std::string& destination) {
  auto bytes = platform::readFile(source);
  if (!bytes.ok()) return bytes.err;
  return platform::writeFile(destination, bytes.val);
}

int msgBox(std::string_view text, unsigned long flags) { return platform::messageBox(text, kTitle, flags | kTopmost); }

std::string_view uninstallCmdText() { return "@echo off\r\nstart \"\" \"%~dp0Hisabot.exe\" --uninstall\r\n"; }

std::string settingsUrlText() {
  return "[InternetShortcut]\r\nURL=http://localhost:" + std::to_string(kPort) + "/\r\n";
}

int install(bool quiet) {
  Dialog dialog(quiet);
  if (dialog.show("Install Hisabot?\n\nThis adds \"AI Assistant\" to the Gateway of Tally in TallyPrime.\n"
             "Installation takes only a few seconds.\n\n" +
                 std::string(kBrandLine),
             kConfirm) != kIdYes) {
    return 1;
  }
  while (tallyRunning()) {
    // Its default answer would ask again for ever; nobody is there to close TallyPrime.
    if (dialog.quiet()) {
      dialog.show("TallyPrime is currently open. Close it and run the installation again.", kError);
      return 1;
    }
    if (dialog.show("TallyPrime is currently open.\n\nPlease close TallyPrime, then click OK.", kTallyOpen) != kIdOk) return 1;
  }
  InstallPaths paths = installPaths();
  std::string self = platform::executablePath();
  bool fromElsewhere = !equalFoldAscii(self, paths.exe);
  if (fromElsewhere) {
    // Started as "Hisabot.exe" itself (the build's own name), the installer must not end its own process.
    runTool("taskkill", {"/IM", kExeName, "/F", "/FI", "PID ne " + std::to_string(platform::currentProcessId())});
    platform::pause(std::chrono::milliseconds(400));
  }
  if (Err e = platform::makeDirs(paths.dir)) {
    dialog.show("Could not create the folder:\n" + paths.dir + "\n\n" + e.text(), kError);
    return 1;
  }
  if (fromElsewhere) {
    if (Err e = copyFile(self, paths.exe)) {
      dialog.show("Could not copy the file:\n" + e.text(), kError);
      return 1;
    }
  }
  // The small files are conveniences: a failed write is not worth stopping for.
  (void)platform::writeFile(paths.addon, addon::addonText());
  (void)platform::writeFile(platform::pathJoin(paths.dir, "Uninstall.cmd"), uninstallCmdText());
  (void)platform::writeFile(platform::pathJoin(paths.dir, "Settings.url"), settingsUrlText());
  runTool("reg", {"add", kRunKey, "/v", "Hisabot", "/t", "REG_SZ", "/d", "\"" + paths.exe + "\" --run", "/f"});

  std::vector<std::string> done, failed;
  for (const std::string& ini : findTallyInis()) {
    addAddonToIni(ini, paths.addon, paths.exe);
    (iniHasTDL(ini, paths.addon) ? done : failed).push_back(platform::dirName(ini));
  }
  startDetached({.program = paths.exe, .args = {"--run"}});
  platform::pause(std::chrono::milliseconds(300));
  dialog.show(installReport(done, failed, paths.addon), kReport);
  return 0;
}

int uninstall(bool quiet) {
  Dialog dialog(quiet);
  if (dialog.show("Remove Hisabot from this computer?", kConfirm) != kIdYes) return 1;
  InstallPaths paths = installPaths();
  runTool("reg", {"delete", kRunKey, "/v", "Hisabot", "/f"});
  for (const std::string& ini : findTallyInis()) removeAddonFromIni(ini, paths.addon, paths.exe);
  dialog.show("Hisabot has been removed. (AI Assistant will no longer appear when TallyPrime is reopened.)", kReport);
  removeFolderLater(paths.dir, dialog);
  return 0;
}

}  // namespace hisabot::installer
