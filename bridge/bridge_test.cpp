// Mode dispatch and the logger.
#include "bridge/bridge.h"

#include <gtest/gtest.h>

#include <thread>

#include "base/utf8.h"
#include "platform/platform.h"
#include "runtime/app_dir.h"
#include "runtime/log.h"
#include "testing/testutil.h"

namespace hisabot::bridge {

TEST(Dispatch, ArgumentsChooseTheModeOrGetTheUsage) {
  const std::string usage(usageText());
  struct Case {
    std::vector<std::string> args;
    std::string ran;  // empty: no mode runs
    int status;
    bool printsUsage = false;
  } cases[] = {
      {{"hisabot"}, "install", 3},
      {{"hisabot", "--install"}, "install", 3},
      {{"hisabot", "--install", "--quiet"}, "install quietly", 3},
      {{"hisabot", "--uninstall"}, "uninstall", 4},
      {{"hisabot", "--uninstall", "--quiet"}, "uninstall quietly", 4},
      {{"hisabot", "--run"}, "bridge", 1},
      {{"hisabot", "--patch-ini", "tally.ini", "Hisabot.tdl"}, "patch tally.ini Hisabot.tdl add", 0},
      {{"hisabot", "--unpatch-ini", "tally.ini", "Hisabot.tdl"}, "patch tally.ini Hisabot.tdl remove", 0},
      {{"hisabot", "--patch-ini", "readonly.ini", "Hisabot.tdl"}, "patch readonly.ini Hisabot.tdl add", 1},
      {{"hisabot", "--help"}, "", 0, true},
      // Nothing unattended may end up waiting on a dialog: every other form is refused.
      {{"hisabot", "--quiet", "--install"}, "", 2, true},
      {{"hisabot", "--install", "/quiet"}, "", 2, true},
      {{"hisabot", "--install", "--QUIET"}, "", 2, true},
      {{"hisabot", "--install", "--quiet", "more"}, "", 2, true},
      {{"hisabot", "--quiet"}, "", 2, true},
      {{"hisabot", "--RUN"}, "", 2, true},
      {{"hisabot", "--run", "extra"}, "", 2, true},
      {{"hisabot", "--patch-ini", "tally.ini"}, "", 2, true},
      {{"hisabot", "--unpatch-ini", "tally.ini", "Hisabot.tdl", "more"}, "", 2, true},
      {{"hisabot", "/?"}, "", 2, true},
  };
  for (const auto& c : cases) {
    std::string ran, printed;
    auto mode = [&ran](const char* name, int status) {
      return [&ran, name, status](bool quiet) {
        ran = std::string(name) + (quiet ? " quietly" : "");
        return status;
      };
    };
    int status = dispatch(c.args, Modes{
                                      .bridge = [&] { ran = "bridge"; return 1; },
                                      .install = mode("install", 3),
                                      .uninstall = mode("uninstall", 4),
                                      .patchIni = [&](const std::string& ini, const std::string& addon, bool add) {
                                        ran = "patch " + ini + " " + addon + (add ? " add" : " remove");
                                        return ini == "readonly.ini" ? errorf("open readonly.ini: permission denied") : Err{};
                                      },
                                      .print = [&](std::string_view text) { printed += text; },
                                  });
    std::string form = c.args.size() > 1 ? c.args[1] + " (" + std::to_string(c.args.size()) + ")" : "none";
    EXPECT_EQ(ran, c.ran) << form;
    EXPECT_EQ(status, c.status) << form;
    EXPECT_EQ(printed == usage, c.printsUsage) << form << ": " << printed;
  }
}

TEST(Dispatch, FailedTallyIniEditNamesTheFileAndTheReason) {
  std::string printed;
  Modes modes{.bridge = nullptr,
              .install = nullptr,
              .uninstall = nullptr,
              .patchIni = [](const std::string&, const std::string&, bool) { return errorf("write C:\\T\\tally.ini: access is denied"); },
              .print = [&](std::string_view text) { printed += text; }};
  EXPECT_EQ(dispatch({"hisabot", "--unpatch-ini", "C:\\T\\tally.ini", "H.tdl"}, modes), 1);
  EXPECT_EQ(printed, "could not remove H.tdl from C:\\T\\tally.ini: write C:\\T\\tally.ini: access is denied\n");
}

TEST(AppDir, EnvironmentOverridesOnlyWhenNotEmpty) {
  setenv("HISABOT_DIR", "", 1);
  EXPECT_EQ(runtime::resolveAppDir(), platform::dirName(platform::executablePath()));
  setenv("HISABOT_DIR", "/some/where", 1);
  EXPECT_EQ(runtime::resolveAppDir(), "/some/where");
  unsetenv("HISABOT_DIR");
}

TEST(Log, ConcurrentWritersGetWholeTimestampedLines) {
  TempAppDir dir;
  runtime::Log log(runtime::Clock::system());
  log.open(dir.file("log.txt"));
  std::vector<std::thread> writers;
  for (int t = 0; t < 4; ++t) {
    writers.emplace_back([t, &log] {
      for (int i = 0; i < 200; ++i) log.line("  step " + std::to_string(t) + " " + std::string(100, 'x'));
    });
  }
  for (auto& w : writers) w.join();
  log.line("ends with newline\n");
  std::string text = platform::readFile(dir.file("log.txt")).value();
  size_t lines = 0;
  for (size_t start = 0; start < text.size(); ++lines) {
    size_t end = text.find('\n', start);
    ASSERT_NE(end, std::string::npos);
    std::string line = text.substr(start, end - start);
    // 2024/04/01 09:05:07 message
    ASSERT_GE(line.size(), 20u);
    EXPECT_EQ(line[4], '/');
    EXPECT_EQ(line[10], ' ');
    EXPECT_EQ(line[19], ' ');
    start = end + 1;
  }
  EXPECT_EQ(lines, 801u);
}

TEST(Log, LongLinesAndSampleValuesAreCut) {
  TempAppDir dir;
  runtime::Log log(runtime::Clock::system());
  log.open(dir.file("log.txt"));
  log.line(std::string(runtime::kMaxLogLineBytes - 1, 'x') + "\xC3\xA9" + "tail");
  std::string line = platform::readFile(dir.file("log.txt")).value();
  EXPECT_EQ(line.substr(line.size() - 5), std::string(1, 'x') + "\xE2\x80\xA6\n");  // never half a character
  EXPECT_LT(line.size(), runtime::kMaxLogLineBytes + 32);

  EXPECT_EQ(shortened("short", 200), "short");
  std::string wide;
  for (int i = 0; i < 300; ++i) wide += "\xE0\xA4\x95";  // a Devanagari letter, three bytes
  EXPECT_EQ(shortened(wide, 200), wide.substr(0, 600) + "\xE2\x80\xA6");
  EXPECT_EQ(shortened(wide.substr(0, 600), 200), wide.substr(0, 600));
}

}  // namespace hisabot::bridge
