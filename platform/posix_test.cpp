// Key protection and file helpers on POSIX.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include "platform/platform.h"
#include "platform/posix_process.h"
#include "testing/testutil.h"

namespace hisabot::platform {

TEST(KeyProtection, RoundTripsAndHidesThePlainKey) {
  TempAppDir dir;
  setenv("XDG_CONFIG_HOME", dir.path().c_str(), 1);
  auto sealed = platform::protectSecret("gsk_secret_value");
  ASSERT_TRUE(sealed.ok()) << sealed.error().msg;
  EXPECT_EQ(sealed.value().find("gsk_secret_value"), std::string::npos);
  auto plain = platform::unprotectSecret(sealed.value());
  ASSERT_TRUE(plain.ok()) << plain.error().msg;
  EXPECT_EQ(plain.value(), "gsk_secret_value");

  struct stat st{};
  ASSERT_EQ(stat(dir.file("hisabot/secret.key").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(KeyProtection, AnotherUsersValueFails) {
  TempAppDir first, second;
  setenv("XDG_CONFIG_HOME", first.path().c_str(), 1);
  auto sealed = platform::protectSecret("k");
  ASSERT_TRUE(sealed.ok());
  setenv("XDG_CONFIG_HOME", second.path().c_str(), 1);
  EXPECT_FALSE(platform::unprotectSecret(sealed.value()).ok());
  EXPECT_FALSE(platform::unprotectSecret("not base64!").ok());
}

TEST(Files, WriteCreatesPrivateFileAndTruncates) {
  TempAppDir dir;
  std::string path = dir.file("x.txt");
  ASSERT_TRUE(platform::writeFile(path, "long content").ok());
  ASSERT_TRUE(platform::writeFile(path, "short").ok());
  EXPECT_EQ(platform::readFile(path).value(), "short");
  struct stat st{};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_FALSE(platform::readFile(dir.file("missing")).ok());
}

TEST(ChildProcess, TakesItsArgumentsAsGivenWithTheEnvironmentAndOutputAsked) {
  TempAppDir dir;
  setenv("HISABOT_CHILD_TEST", "parent", 1);
  // No shell reads the last argument, so its quote and blank reach the program; input is empty.
  std::string script = "printf '%s|%s|%s' \"$HISABOT_CHILD_TEST\" \"$1\" \"$(cat)\"; echo err >&2";
  auto pid = platform::spawnChild({.argv = {"sh", "-c", script, "sh", "it's a b"},
                                   .extraEnv = {"HISABOT_CHILD_TEST=child"},
                                   .outputPath = dir.file("out.txt")});
  unsetenv("HISABOT_CHILD_TEST");
  ASSERT_TRUE(pid.ok()) << pid.error().msg;
  int status = -1;
  ASSERT_EQ(waitpid(pid.value(), &status, 0), pid.value());
  EXPECT_EQ(status, 0);
  EXPECT_EQ(platform::readFile(dir.file("out.txt")).value(), "child|it's a b|err\n");
}

TEST(ChildProcess, AMissingProgramIsAnError) {
  TempAppDir dir;
  auto pid = platform::spawnChild({.argv = {dir.file("no-such-program")}, .outputPath = dir.file("out.txt")});
  ASSERT_FALSE(pid.ok());
  EXPECT_NE(pid.error().msg.find("could not start"), std::string::npos) << pid.error().msg;
}

}  // namespace hisabot::platform
