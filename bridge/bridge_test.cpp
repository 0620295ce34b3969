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

TEST(Dispatch, FirstArgumentChoosesTheMode) {
  struct Case {
    std::vector<std::string> args;
    std::string mode;
  } cases[] = {
      {{"hisabot"}, "install"},
      {{"hisabot", "--help"}, "install"},
      {{"hisabot", "--RUN"}, "install"},
      {{"hisabot", "--quiet"}, "install"},
      {{"hisabot", "--install", "--quiet"}, "install quietly"},
      {{"hisabot", "--install", "--QUIET"}, "install"},
      {{"hisabot", "--run"}, "bridge"},
      {{"hisabot", "--run", "extra", "words"}, "bridge"},
      {{"hisabot", "--uninstall"}, "uninstall"},
      {{"hisabot", "--uninstall", "--quiet"}, "uninstall quietly"},
      {{"hisabot", "--patch-ini", "tally.ini", "Hisabot.tdl"}, "patch tally.ini Hisabot.tdl add"},
      {{"hisabot", "--unpatch-ini", "tally.ini", "Hisabot.tdl"}, "patch tally.ini Hisabot.tdl remove"},
      {{"hisabot", "--patch-ini", "tally.ini"}, ""},
  };
  for (const auto& c : cases) {
    std::string ran;
    auto mode = [&ran](const char* name, int status) {
      return [&ran, name, status](bool quiet) {
        ran = std::string(name) + (quiet ? " quietly" : "");
        return status;
      };
    };
    int status = dispatch(c.args, Modes{
                                      .bridge = [&] { ran = "bridge"; },
                                      .install = mode("install", 3),
                                      .uninstall = mode("uninstall", 4),
                                      .patchIni = [&](const std::string& ini, const std::string& addon, bool add) {
                                        ran = "patch " + ini + " " + addon + (add ? " add" : " remove");
                                      },
                                  });
    EXPECT_EQ(ran, c.mode) << c.args.back();
    // The installer's outcome is the exit status; the other modes always end with 0.
    EXPECT_EQ(status, c.mode.rfind("install", 0) == 0 ? 3 : c.mode.rfind("uninstall", 0) == 0 ? 4 : 0) << c.args.back();
  }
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
  runtime::openLog(dir.file("log.txt"));
  std::vector<std::thread> writers;
  for (int t = 0; t < 4; ++t) {
    writers.emplace_back([t] {
      for (int i = 0; i < 200; ++i) runtime::logLine("  step " + std::to_string(t) + " " + std::string(100, 'x'));
    });
  }
  for (auto& w : writers) w.join();
  runtime::logLine("ends with newline\n");
  std::string text = platform::readFile(dir.file("log.txt")).val;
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
  runtime::openLog(dir.file("log.txt"));
  runtime::logLine(std::string(runtime::kMaxLogLineBytes - 1, 'x') + "\xC3\xA9" + "tail");
  std::string line = platform::readFile(dir.file("log.txt")).val;
  EXPECT_EQ(line.substr(line.size() - 5), std::string(1, 'x') + "\xE2\x80\xA6\n");  // never half a character
  EXPECT_LT(line.size(), runtime::kMaxLogLineBytes + 32);

  EXPECT_EQ(shortened("short", 200), "short");
  std::string wide;
  for (int i = 0; i < 300; ++i) wide += "\xE0\xA4\x95";  // a Devanagari letter, three bytes
  EXPECT_EQ(shortened(wide, 200), wide.substr(0, 600) + "\xE2\x80\xA6");
  EXPECT_EQ(shortened(wide.substr(0, 600), 200), wide.substr(0, 600));
}

}  // namespace hisabot::bridge
