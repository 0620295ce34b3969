// Tests of the install and uninstall dialogs, driven through the recording platform stand-in.
#include "installer/install_windows.h"

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <unistd.h>

#include "addon/addon.h"
#include "installer/ini.h"
#include "installer/installer_testutil.h"
#include "platform/platform.h"
#include "platform/system_standin.h"
#include "testing/testutil.h"

namespace hisabot::installer {

namespace {

namespace fs = std::filesystem;
using platform::standin::Call;
using Args = std::vector<std::string>;

const std::string kBrand = "Hisabot - AI Assistant for TallyPrime";
constexpr unsigned long kTop = 0x40000;
constexpr unsigned long kHidden = 0x8000000, kDetached = 0x8000008;
const std::string kRunKey = "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run";

// A user profile in a temporary folder with Tally folders under ProgramFiles,
// answering message boxes and tasklist from queues.
class InstallTest : public ::testing::Test {
 protected:
  void SetUp() override { answer({}); }

  void answer(std::deque<int> buttons, std::deque<std::string> tasklist = {}) {
    buttons_ = std::move(buttons);
    tasklist_ = std::move(tasklist);
    platform::standin::reset({
        .messageBox = [this](const Call&) { return pop(buttons_, 0); },
        .process = [this](const Call& c) { return c.args[0] == platform::systemTool("tasklist") ? pop(tasklist_, std::string()) : ""; },
        .shellExecute = [](const Call&) { return false; },
    });
  }

  void addTally(const std::string& name, bool editable = true) {
    std::string folder = dir.file("pf/" + name);
    writeAll(folder + "/tally.exe", "MZ");
    if (editable) {
      writeAll(folder + "/tally.ini", "[Tally]\r\nUser TDL = No\r\n");
    } else {
      fs::create_directories(folder + "/tally.ini");  // a folder in its place: no edit succeeds
    }
  }

  std::string home() const { return dir.file("local/Hisabot"); }
  std::string addon() const { return home() + "/Hisabot.tdl"; }

  template <class T>
  static T pop(std::deque<T>& queue, T fallback) {
    if (queue.empty()) return fallback;
    T front = queue.front();
    queue.pop_front();
    return front;
  }

  TempAppDir dir;
  EnvVar local{"LOCALAPPDATA", dir.file("local")};
  EnvVar pf{"ProgramFiles", dir.file("pf")};
  EnvVar x86{"ProgramFiles(x86)", ""};
  EnvVar w6432{"ProgramW6432", ""};
  std::deque<int> buttons_;
  std::deque<std::string> tasklist_;
};

Call box(const std::string& text, unsigned long flags) { return {"messageBox", {text, kBrand}, flags | kTop}; }

// One of Windows' tools, started by its full path in the system folder.
Call tool(Args args) {
  args[0] = platform::systemTool(args[0]);
  return {"process", std::move(args), kHidden, true};
}

void expectCalls(const std::vector<Call>& got, const std::vector<Call>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(got[i].kind, want[i].kind) << i;
    EXPECT_EQ(got[i].args, want[i].args) << i;
    EXPECT_EQ(got[i].flags, want[i].flags) << i;
    EXPECT_EQ(got[i].wait, want[i].wait) << i;
    EXPECT_EQ(got[i].workDir, want[i].workDir) << i;
  }
}

const std::string kConfirmInstall =
    "Install Hisabot?\n\nThis adds \"AI Assistant\" to the Gateway of Tally in TallyPrime.\n"
    "Installation takes only a few seconds.\n\n" + kBrand;
const std::string kTallyOpen = "TallyPrime is currently open.\n\nPlease close TallyPrime, then click OK.";
const std::string kTail =
    "\nTo choose an AI provider, use AI Assistant > AI Settings inside Tally.\n"
    "Ready-made Reports and GST Reports work without any API key.\n\n" + kBrand;
const Args kTasklist = {"tasklist", "/FI", "IMAGENAME eq tally.exe", "/NH"};

TEST_F(InstallTest, QuietRunsShowNoBoxAndReportInTheLogAndTheStatus) {
  addTally("TallyPrime");
  auto boxes = [] {
    size_t n = 0;
    for (const Call& c : platform::standin::calls()) n += c.kind == "messageBox";
    return n;
  };
  answer({}, {"INFO: tally.exe  4242 Console"});
  EXPECT_EQ(install(true), 1);
  EXPECT_FALSE(fs::exists(home()));

  answer({});
  EXPECT_EQ(install(true), 0);
  EXPECT_EQ(boxes(), 0u);
  EXPECT_EQ(readAll(dir.file("pf/TallyPrime/tally.ini")), "[Tally]\r\nUser TDL = Yes\r\nTDL = " + addon() + "\r\n");
  EXPECT_EQ(uninstall(true), 0);
  EXPECT_EQ(boxes(), 0u);
  EXPECT_EQ(readAll(dir.file("pf/TallyPrime/tally.ini")), "[Tally]\r\nUser TDL = Yes\r\n");

  std::string log = readAll(dir.file("log.txt"));
  for (const char* line : {" installer: TallyPrime is currently open. Close it and run the installation again.\n",
                           " installer: Install Hisabot?", " installer: Installation complete.",
                           " installer: Hisabot has been removed."}) {
    EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
  }
}

TEST_F(InstallTest, InstallRunsEveryStepInOrder) {
  addTally("TallyPrime");
  answer({6, 1}, {"INFO: tally.exe  4242 Console", "INFO: No tasks are running."});
  install();

  const std::string exe = home() + "/Hisabot.exe";
  expectCalls(platform::standin::calls(),
              {
                  box(kConfirmInstall, 36),
                  tool(kTasklist),
                  box(kTallyOpen, 49),
                  tool(kTasklist),
                  tool({"taskkill", "/IM", "Hisabot.exe", "/F", "/FI", "PID ne " + std::to_string(::getpid())}),
                  {"pause", {"400"}},
                  tool({"reg", "add", kRunKey, "/v", "Hisabot", "/t", "REG_SZ", "/d", "\"" + exe + "\" --run", "/f"}),
                  {"process", {exe, "--run"}, kDetached},
                  {"pause", {"300"}},
                  box("Installation complete.\n\nThe TDL was added to TallyPrime at:\n   " + dir.file("pf/TallyPrime") +
                          "\n\nNow open TallyPrime -> Gateway of Tally -> \"AI Assistant\".\n" + kTail,
                      64),
              });
  EXPECT_EQ(readAll(exe), readAll(platform::executablePath()));
  EXPECT_EQ(readAll(addon()), addon::addonText());
  EXPECT_EQ(readAll(home() + "/Uninstall.cmd"), "@echo off\r\nstart \"\" \"%~dp0Hisabot.exe\" --uninstall\r\n");
  EXPECT_EQ(readAll(home() + "/Uninstall.cmd").size(), 52u);
  EXPECT_EQ(readAll(home() + "/Settings.url"), "[InternetShortcut]\r\nURL=http://localhost:8765/\r\n");
  EXPECT_EQ(readAll(dir.file("pf/TallyPrime/tally.ini")), "[Tally]\r\nUser TDL = Yes\r\nTDL = " + addon() + "\r\n");

  answer({6});
  install();
  EXPECT_EQ(readAll(dir.file("pf/TallyPrime/tally.ini")), "[Tally]\r\nUser TDL = Yes\r\nTDL = " + addon() + "\r\n")
      << "a second installation adds no second line";
  EXPECT_EQ(readAll(dir.file("pf/TallyPrime/tally.ini.hisabot.bak")), "[Tally]\r\nUser TDL = No\r\n");
}

TEST_F(InstallTest, AnswersOtherThanYesOrOkChangeNothing) {
  answer({7});
  install();
  expectCalls(platform::standin::calls(), {box(kConfirmInstall, 36)});

  answer({6, 2}, {"tally.exe 1 Console"});
  install();
  expectCalls(platform::standin::calls(), {box(kConfirmInstall, 36), tool(kTasklist), box(kTallyOpen, 49)});
  EXPECT_FALSE(fs::exists(home()));
}

TEST_F(InstallTest, ReportGivesTheManualRouteForFoldersLeftWithoutTheAddon) {
  const std::string manual =
      "The TallyPrime folder was not found automatically, or the TDL could not be added.\n"
      "In TallyPrime press F1 (Help) > TDL & Add-On > F4 and add this file:\n   " + addon() + "\n";
  answer({6});
  install();
  EXPECT_EQ(platform::standin::calls().back().args[0], "Installation complete.\n\n" + manual + kTail);

  addTally("TallyA");
  addTally("TallyB", false);
  answer({6});
  install();
  EXPECT_EQ(platform::standin::calls().back().args[0],
            "Installation complete.\n\nThe TDL was added to TallyPrime at:\n   " + dir.file("pf/TallyA") +
                "\n\nNow open TallyPrime -> Gateway of Tally -> \"AI Assistant\".\n" + manual + kTail);
}

TEST_F(InstallTest, FolderThatCannotBeMadeEndsTheInstallation) {
  writeAll(dir.file("blocked"), "a file, not a folder");
  EnvVar blocked("LOCALAPPDATA", dir.file("blocked"));
  answer({6});
  install();
  auto calls = platform::standin::calls();
  ASSERT_EQ(calls.back().kind, "messageBox");
  EXPECT_EQ(calls.back().flags, 48 | kTop);
  EXPECT_EQ(calls.back().args[0].rfind("Could not create the folder:\n" + dir.file("blocked/Hisabot") + "\n\n", 0), 0u)
      << calls.back().args[0];
  for (const Call& c : calls) EXPECT_NE(c.args[0], platform::systemTool("reg"));
}

TEST_F(InstallTest, InstallDirFallsBackToTheUserProfile) {
  EnvVar noLocal("LOCALAPPDATA", ""), profile("USERPROFILE", "/home/asha");
  EXPECT_EQ(installDir(), "/home/asha/AppData/Local/Hisabot");
}

TEST_F(InstallTest, UninstallUndoesTheInstallation) {
  addTally("TallyPrime");
  answer({6});
  install();
  answer({6});
  uninstall();
  expectCalls(platform::standin::calls(),
              {
                  box("Remove Hisabot from this computer?", 36),
                  tool({"reg", "delete", kRunKey, "/v", "Hisabot", "/f"}),
                  box("Hisabot has been removed. (AI Assistant will no longer appear when TallyPrime is reopened.)", 64),
                  {"process",
                   {"C:\\Windows\\system32\\cmd.exe", "/S", "/C",
                    "\"C:\\Windows\\system32\\ping.exe -n 3 127.0.0.1 >nul & "
                    "C:\\Windows\\system32\\taskkill.exe /IM Hisabot.exe /F >nul 2>nul & "
                    "C:\\Windows\\system32\\ping.exe -n 3 127.0.0.1 >nul & rmdir /S /Q \"" +
                        home() + "\"\""},
                   kDetached,
                   false,
                   platform::tempDir()},
              });
  EXPECT_EQ(readAll(dir.file("pf/TallyPrime/tally.ini")), "[Tally]\r\nUser TDL = Yes\r\n");

  answer({7});
  uninstall();
  EXPECT_EQ(platform::standin::calls().size(), 1u);
}

TEST_F(InstallTest, FolderThatCmdCouldMisreadIsLeftToTheUser) {
  EnvVar odd("LOCALAPPDATA", dir.file("50%off"));
  answer({6});
  uninstall();
  auto calls = platform::standin::calls();
  ASSERT_EQ(calls.size(), 5u);
  EXPECT_EQ(calls[3].args[0],
            "Hisabot could not remove its folder by itself. Please delete this folder by hand:\n   " +
                dir.file("50%off/Hisabot"));
  EXPECT_EQ(calls[4].args, (Args{platform::systemTool("cmd"), "/S", "/C",
                                  "\"" + platform::systemTool("ping") + " -n 3 127.0.0.1 >nul & " +
                                      platform::systemTool("taskkill") + " /IM Hisabot.exe /F >nul 2>nul\""}));
}

}  // namespace

}  // namespace hisabot::installer
