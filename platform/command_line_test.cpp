// Tests of the Windows command-line quoting rules.
#include "platform/command_line.h"

#include <gtest/gtest.h>

namespace hisabot::platform {
namespace {

TEST(CommandLine, QuotesOnlyWhatNeedsIt) {
  struct Case {
    std::string arg, quoted;
  } cases[] = {
      {"/FI", "/FI"},
      {"IMAGENAME eq tally.exe", "\"IMAGENAME eq tally.exe\""},
      {"", "\"\""},
      {"C:\\Program Files\\", "\"C:\\Program Files\\\\\""},
      {"a\"b", "\"a\\\"b\""},
      {"a\\\"b c", "\"a\\\\\\\"b c\""},
      {"C:\\plain\\path", "C:\\plain\\path"},
  };
  for (const Case& c : cases) EXPECT_EQ(quoteArg(c.arg), c.quoted) << c.arg;
}

TEST(CommandLine, RawTailStandsUnchanged) {
  EXPECT_EQ(commandLine("cmd", {"/C"}, "rmdir /S /Q \"C:\\x y\""), "cmd /C rmdir /S /Q \"C:\\x y\"");
  EXPECT_EQ(commandLine("C:\\My Apps\\H.exe", {"--run"}, ""), "\"C:\\My Apps\\H.exe\" --run");
}

}  // namespace
}  // namespace hisabot::platform
