// Tests of the install and uninstall dialogs, driven through a system that records its calls.
#include "installer/install_windows.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <filesystem>
#include <unistd.h>

#include "addon/addon.h"
#include "installer/ini.h"
#include "installer/installer_testutil.h"
#include "platform/platform.h"
#include "testing/testutil.h"

namespace hisabot::installer {

namespace {

namespace fs = std::filesystem;
using Call = FakeSystem::Call;
using Args = std::vector<std::string>;
using Processes = std::vector<platform::RunningProcess>;

const std::string kBrand = "Hisabot - AI Assistant for TallyPrime";
constexpr unsigned long kTop = 0x40000;
constexpr unsigned long kHidden = 0x8000000, kDetached = 0x8000008;
const std::string kRunKey = "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run";

// A user profile in a temporary folder with Tally folders under ProgramFiles, answering
// message boxes, the process list and the tools' exit codes from queues.
class InstallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // LOCALAPPDATA puts the install folder at local/Hisabot and ProgramFiles points the Tally
    // search at pf, both inside the temporary folder; the empty answer still installs a script, so
    // every hook returns its fallback.
    system.env = {{"LOCALAPPDATA", dir.file("local")}, {"ProgramFiles", dir.file("pf")}};
    answer({});
  }

  // Each queue gives one answer per call, front first, and an empty queue falls back to 0, exit
  // code 0 or an empty process list. The reset also forgets earlier calls, so each answer() starts
  // a fresh record for expectCalls.
  void answer(std::deque<int> buttons, std::deque<Processes> lists = {}, std::deque<unsigned long> exitCodes = {}) {
    buttons_ = std::move(buttons);
    lists_ = std::move(lists);
    exitCodes_ = std::move(exitCodes);
    system.reset({
        .messageBox = [this](const Call&) { return pop(buttons_, 0); },
        .exitCode = [this](const Call&) { return pop(exitCodes_, 0ul); },
        .processes = [this] { return pop(lists_, Processes{}); },
        .endProcess = [this](const Call&) { return endFails ? errorf("access is denied") : Err{}; },
        .shellExecute = [](const Call&) { return false; },
    });
  }

  // The tally.ini starts with User TDL = No, so the expected report says the install switched it
  // on.
  void addTally(const std::string& name, bool editable = true) {
    std::string folder = dir.file("pf/" + name);
    writeAll(folder + "/tally.exe", "MZ");
    if (editable) {
      writeAll(folder + "/tally.ini", kIni);
    } else {
      fs::create_directories(folder + "/tally.ini");  // a folder in its place: no edit succeeds
    }
  }

  std::string home() const { return dir.file("local/Hisabot"); }
  std::string addon() const { return home() + "/Hisabot.tdl"; }
  std::string ini() const { return dir.file("pf/TallyPrime/tally.ini"); }
  // The expected tally.ini after install: User TDL turned to Yes and one TDL line naming the
  // add-on, all with CRLF endings.
  std::string patched() const { return "[Tally]\r\nUser TDL = Yes\r\nTDL = " + addon() + "\r\n"; }

  template <class T>
  static T pop(std::deque<T>& queue, T fallback) {
    if (queue.empty()) return fallback;
    T front = queue.front();
    queue.pop_front();
    return front;
  }

  const std::string kIni = "[Tally]\r\nUser TDL = No\r\n";
  TempAppDir dir;
  // The services' app folder is the temporary folder, so a quiet run's log lands at
  // dir/Hisabot-setup.log unless that folder is the install folder.
  runtime::Services services{{.appDir = dir.path()}};
  FakeSystem system;
  std::deque<int> buttons_;
  std::deque<Processes> lists_;
  std::deque<unsigned long> exitCodes_;
  bool endFails = false;
};

// Every box is titled with the brand and has the topmost flag added, so callers pass only the
// button and icon bits: 36 is Yes/No with a question icon, 49 is OK/Cancel with a warning, 64 is
// information and 48 is a warning.
Call box(const std::string& text, unsigned long flags) { return {"messageBox", {text, kBrand}, flags | kTop}; }

// One of Windows' tools, started by its full path in the system folder.
Call tool(Args args) {
  // Tools are expected hidden and waited on, since their exit codes are read.
  args[0] = platform::systemTool(args[0]);
  return {"process", std::move(args), kHidden, true};
}

void expectCalls(const std::vector<Call>& got, const std::vector<Call>& want) {
  // ASSERT stops the test on a size mismatch before the loop indexes past the shorter list; the
  // index streamed after each field names the failing call.
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(got[i].kind, want[i].kind) << i;
    EXPECT_EQ(got[i].args, want[i].args) << i;
    EXPECT_EQ(got[i].flags, want[i].flags) << i;
    EXPECT_EQ(got[i].wait, want[i].wait) << i;
    EXPECT_EQ(got[i].workDir, want[i].workDir) << i;
  }
}

size_t count(const FakeSystem& system, std::string_view kind) {
  size_t n = 0;
  for (const Call& c : system.calls()) n += c.kind == kind;
  return n;
}

const std::string kConfirmInstall =
    "Install Hisabot?\n\nThis adds \"AI Assistant\" to the Gateway of Tally in TallyPrime.\n"
    "Installation takes only a few seconds.\n\n" + kBrand;
const std::string kTallyOpen = "TallyPrime is currently open.\n\nPlease close TallyPrime, then click OK.";
const std::string kTail =
    "\nTo choose an AI provider, use AI Assistant > AI Settings inside Tally.\n"
    "Ready-made Reports and GST Reports work without any API key.\n\n" + kBrand;
// The name is upper case, so the expected failures show that a running Tally is found whatever the
// case of its name.
const Processes kTally = {{4242, "TALLY.EXE"}};
// Only pid 77 is expected to be ended; notepad is there to show other processes are left running.
const Processes kBridge = {{77, "Hisabot.exe"}, {78, "notepad.exe"}};

TEST_F(InstallTest, QuietRunsShowNoBoxAndReportInTheLogAndTheStatus) {
  addTally("TallyPrime");
  // The first process list shows Tally open, and quiet mode takes the default answer, so the run
  // fails before creating the install folder.
  answer({}, {kTally});
  EXPECT_EQ(install(services, system, true), kFailed);
  EXPECT_FALSE(fs::exists(home()));

  answer({});
  EXPECT_EQ(install(services, system, true), kDone);
  EXPECT_EQ(readAll(ini()), patched());
  answer({}, {kTally});
  EXPECT_EQ(uninstall(services, system, true), kFailed) << "TallyPrime keeps the add-on open";
  EXPECT_EQ(readAll(ini()), patched());
  answer({});
  EXPECT_EQ(uninstall(services, system, true), kDone);
  EXPECT_EQ(readAll(ini()), kIni);
  EXPECT_FALSE(fs::exists(home()));
  EXPECT_EQ(count(system, "messageBox"), 0u);

  std::string log = readAll(dir.file("Hisabot-setup.log"));
  for (const char* line : {" installer: TallyPrime is currently open. Close it and run the installation again.\n",
                           " installer: TallyPrime is currently open. Close it and run the removal again.\n",
                           " installer: Install Hisabot?", " installer: Installation complete.",
                           " installer: Hisabot has been removed."}) {
    EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
  }
}

// Uninstall deletes the install folder, so a log meant to sit beside a program run from there goes
// to the temp folder.
TEST_F(InstallTest, QuietLogGoesToTheTempFolderWhenBesideTheProgramIsTheInstallFolder) {
  system.temp = dir.file("tmp");
  fs::create_directories(dir.file("tmp"));
  fs::create_directories(home());
  runtime::Services besideTheProgram{{.appDir = home()}};
  EXPECT_EQ(uninstall(besideTheProgram, system, true), kDone);
  EXPECT_NE(readAll(dir.file("tmp/Hisabot-setup.log")).find(" installer: Hisabot has been removed."), std::string::npos);
}

TEST_F(InstallTest, InstallRunsEveryStepInOrder) {
  addTally("TallyPrime");
  // Yes to the confirmation, then OK after closing Tally. The first list shows Tally open, the
  // second shows it closed, and the third shows the running bridge that must be stopped before its
  // exe is replaced.
  answer({6, 1}, {kTally, {}, kBridge});
  EXPECT_EQ(install(services, system), kDone);

  const std::string exe = home() + "/Hisabot.exe";
  expectCalls(system.calls(),
              {
                  box(kConfirmInstall, 36),
                  box(kTallyOpen, 49),
                  {"endProcess", {"77"}},
                  tool({"reg", "add", kRunKey, "/v", "Hisabot", "/t", "REG_SZ", "/d", "\"" + exe + "\" --run", "/f"}),
                  {"process", {exe, "--run"}, kDetached},
                  box("Installation complete.\n\nThe TDL was added to TallyPrime at:\n   " + dir.file("pf/TallyPrime") +
                          "\n\nNow open TallyPrime -> Gateway of Tally -> \"AI Assistant\".\n\n"
                          "\"User TDL\" was not Yes in " + ini() + "; it is Yes now, and goes back when Hisabot is removed.\n" +
                          kTail,
                      64),
              });
  EXPECT_EQ(readAll(exe), readAll(platform::executablePath()));
  EXPECT_EQ(readAll(addon()), addon::addonText());
  EXPECT_EQ(readAll(home() + "/Uninstall.cmd"), "@echo off\r\nstart \"\" \"%~dp0Hisabot.exe\" --uninstall\r\n");
  // The size pins the exact bytes: 11 for "@echo off" with CRLF plus 41 for the start line with
  // CRLF makes 52.
  EXPECT_EQ(readAll(home() + "/Uninstall.cmd").size(), 52u);
  EXPECT_EQ(readAll(home() + "/Settings.url"), "[InternetShortcut]\r\nURL=http://localhost:8765/\r\n");
  EXPECT_EQ(readAll(ini()), patched());

  // The second run's backup still holds the original ini rather than the patched one, so the first
  // backup is never overwritten.
  answer({6});
  EXPECT_EQ(install(services, system), kDone);
  EXPECT_EQ(readAll(ini()), patched()) << "a second installation adds no second line";
  EXPECT_EQ(readAll(ini() + ".hisabot.bak"), kIni);
}

TEST_F(InstallTest, AnswersOtherThanYesOrOkChangeNothing) {
  // Button 7 is No: only the confirmation box is shown.
  answer({7});
  EXPECT_EQ(install(services, system), kFailed);
  expectCalls(system.calls(), {box(kConfirmInstall, 36)});

  // Yes, then Cancel (2) on the Tally-open box: nothing is created.
  answer({6, 2}, {kTally});
  EXPECT_EQ(install(services, system), kFailed);
  expectCalls(system.calls(), {box(kConfirmInstall, 36), box(kTallyOpen, 49)});
  EXPECT_FALSE(fs::exists(home()));
}

TEST_F(InstallTest, ReportAndStatusTellWhatIsLeftToDoByHand) {
  const std::string manual = "In TallyPrime press F1 (Help) > TDL & Add-On > F4 and add this file:\n   " + addon() + "\n";
  // No Tally folder under pf gives a partial result with the manual steps and a warning icon.
  answer({6});
  EXPECT_EQ(install(services, system), kPartly);
  EXPECT_EQ(system.calls().back().args[0],
            "Installation incomplete.\n\nNo TallyPrime was found on this computer (a folder holding tally.exe and "
            "tally.ini).\n" + manual + kTail);
  EXPECT_EQ(system.calls().back().flags, 48 | kTop);

  addTally("TallyA");
  // A folder in place of TallyB's tally.ini fails the direct edit, and the scripted shellExecute
  // returns false, so the elevated retry counts as refused.
  addTally("TallyB", false);
  // TallyA already has User TDL set to Yes, so its report has no sentence about switching it.
  writeAll(dir.file("pf/TallyA/tally.ini"), "User TDL=Yes\r\n");
  answer({6});
  EXPECT_EQ(install(services, system), kPartly);
  std::string report = system.calls().back().args[0];
  EXPECT_EQ(report.rfind("Installation incomplete.\n\nThe TDL was added to TallyPrime at:\n   " + dir.file("pf/TallyA") +
                             "\n\nNow open TallyPrime -> Gateway of Tally -> \"AI Assistant\".\n\n"
                             "The TDL could not be added to TallyPrime at:\n   " + dir.file("pf/TallyB") + " (",
                         0),
            0u)
      << report;
  EXPECT_NE(report.find("; the edit with administrator rights was refused or did not start)\n" + manual + kTail),
            std::string::npos)
      << report;

  // The logon start not registered: installed, but not all of it.
  answer({6}, {}, {5});
  EXPECT_EQ(install(services, system), kPartly);
  EXPECT_NE(system.calls().back().args[0].find(
                "\nHisabot will not start by itself when Windows starts: reg ended with status 5\n"),
            std::string::npos);
}

TEST_F(InstallTest, OtherAddonsSwitchedOnWithUserTdlAreNamed) {
  addTally("TallyPrime");
  // With User TDL turned on, the add-ons already listed load again too, so the report names each
  // one. Uninstall then restores the file byte for byte.
  writeAll(ini(), "User TDL=No\r\nTDL=C:\\tdl\\gst.tdl\r\nTDL=C:\\tdl\\print.tcp\r\n");
  answer({6});
  EXPECT_EQ(install(services, system), kDone);
  EXPECT_NE(system.calls().back().args[0].find(
                "; it is Yes now, and goes back when Hisabot is removed. These add-ons listed there load again as "
                "well:\n   C:\\tdl\\gst.tdl\n   C:\\tdl\\print.tcp\n"),
            std::string::npos)
      << system.calls().back().args[0];
  answer({6});
  EXPECT_EQ(uninstall(services, system), kDone);
  EXPECT_EQ(readAll(ini()), "User TDL=No\r\nTDL=C:\\tdl\\gst.tdl\r\nTDL=C:\\tdl\\print.tcp\r\n");
  EXPECT_EQ(system.calls().back().args[0],
            "Hisabot has been removed. (AI Assistant will no longer appear when TallyPrime is reopened.)\n\n"
            "\"User TDL\" is back to what it was before Hisabot was installed in " + ini() + ".");
}

TEST_F(InstallTest, FailuresBeforeTallyIniEndTheInstallation) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::string message;
  } cases[] = {
      {"the folder", [&] { writeAll(dir.file("local/Hisabot"), "a file, not a folder"); },
       "Could not create the folder:\n" + home() + "\n\n"},
      {"the add-on", [&] { fs::create_directories(addon()); }, "Could not write the add-on:\n"},
      {"the running bridge", [&] { endFails = true; },
       "Could not replace the running Hisabot:\ncould not stop the running Hisabot: access is denied"},
  };
  for (const Case& c : cases) {
    addTally("TallyPrime");
    c.arrange();
    // The first list shows no Tally and the second shows the bridge, so the third case reaches the
    // endProcess call that is set to fail.
    answer({6}, {{}, kBridge});
    EXPECT_EQ(install(services, system), kFailed) << c.name;
    auto calls = system.calls();
    EXPECT_EQ(calls.back().flags, 48 | kTop) << c.name;
    EXPECT_EQ(calls.back().args[0].rfind(c.message, 0), 0u) << c.name << ": " << calls.back().args[0];
    EXPECT_EQ(readAll(ini()), kIni) << c.name << ": tally.ini never names an add-on that is not there";
    // A process call's first argument is its program, so this checks that no reg call happened.
    for (const Call& call : calls) EXPECT_NE(call.args[0], platform::systemTool("reg")) << c.name;
    // The next case starts clean: the install folder is gone, endFails is reset, and addTally
    // rewrites tally.ini.
    fs::remove_all(dir.file("local"));
    endFails = false;
  }
}

TEST_F(InstallTest, InstallDirFallsBackToTheUserProfile) {
  // With LOCALAPPDATA unset, the folder is built from USERPROFILE.
  system.env = {{"USERPROFILE", "/home/asha"}};
  EXPECT_EQ(installDir(system), "/home/asha/AppData/Local/Hisabot");
}

TEST_F(InstallTest, UninstallUndoesTheInstallation) {
  addTally("TallyPrime");
  answer({6});
  install(services, system);
  // The first list shows no Tally; the second shows the bridge, which is expected to be ended
  // after the Run value is deleted.
  answer({6}, {{}, kBridge});
  EXPECT_EQ(uninstall(services, system), kDone);
  expectCalls(system.calls(),
              {
                  box("Remove Hisabot from this computer?", 36),
                  tool({"reg", "query", kRunKey, "/v", "Hisabot"}),
                  tool({"reg", "delete", kRunKey, "/v", "Hisabot", "/f"}),
                  {"endProcess", {"77"}},
                  box("Hisabot has been removed. (AI Assistant will no longer appear when TallyPrime is reopened.)\n\n"
                      "\"User TDL\" is back to what it was before Hisabot was installed in " + ini() + ".",
                      64),
              });
  EXPECT_EQ(readAll(ini()), kIni);
  // The backup taken at install is removed once the ini is restored.
  EXPECT_FALSE(fs::exists(ini() + ".hisabot.bak"));
  EXPECT_FALSE(fs::exists(home()));

  answer({7});
  EXPECT_EQ(uninstall(services, system), kFailed);
  // Answering No leaves only the confirmation box.
  EXPECT_EQ(system.calls().size(), 1u);

  // No Run value: reg delete is not asked, and nothing failed.
  answer({6}, {}, {1});
  EXPECT_EQ(uninstall(services, system), kDone);
  EXPECT_EQ(count(system, "process"), 1u);
}

TEST_F(InstallTest, UninstallKeepsEverythingWhileATallyIniStillNamesTheAddon) {
  addTally("TallyPrime");
  answer({6});
  install(services, system);
  // A mention the edit cannot take away stands for a file it cannot write.
  writeAll(ini(), readAll(ini()) + "; " + addon() + "\r\n");
  answer({6});
  EXPECT_EQ(uninstall(services, system), kFailed);
  auto calls = system.calls();
  EXPECT_EQ(calls.back().flags, 48 | kTop);
  EXPECT_EQ(calls.back().args[0].rfind("Hisabot was not removed: " + ini() + " still lists the add-on (the add-on is still named; ", 0), 0u)
      << calls.back().args[0];
  // No process calls at all, not even reg query: the uninstall stops before touching the logon
  // start.
  EXPECT_EQ(count(system, "process"), 0u) << "the logon start stays";
  EXPECT_EQ(count(system, "endProcess"), 0u) << "the bridge runs on";
  EXPECT_TRUE(fs::exists(addon()));
}

}  // namespace

}  // namespace hisabot::installer
