// Key protection and file helpers on POSIX.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <thread>

#include "platform/platform.h"
#include "platform/posix_process.h"
#include "testing/testutil.h"

namespace hisabot::platform {

TEST(KeyProtection, RoundTripsAndHidesThePlainKey) {
  TempAppDir dir;
  SecretStore secrets(dir.file("hisabot"));
  auto sealed = secrets.protect("gsk_secret_value");
  ASSERT_TRUE(sealed.ok()) << sealed.error().msg;
  EXPECT_EQ(sealed.value().find("gsk_secret_value"), std::string::npos);
  auto plain = secrets.unprotect(sealed.value());
  ASSERT_TRUE(plain.ok()) << plain.error().msg;
  EXPECT_EQ(plain.value(), "gsk_secret_value");

  struct stat st{};
  ASSERT_EQ(stat(dir.file("hisabot/secret.key").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(stat(dir.file("hisabot").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

// Two stores in one process, as two bridges or two tests would hold them: each reads only its own.
TEST(KeyProtection, StoresWithOtherFoldersKeepTheirOwnKeys) {
  TempAppDir dir;
  SecretStore first(dir.file("first")), second(dir.file("second"));
  auto firstSealed = first.protect("k1");
  auto secondSealed = second.protect("k2");
  ASSERT_TRUE(firstSealed.ok() && secondSealed.ok());
  EXPECT_EQ(first.unprotect(firstSealed.value()).value(), "k1");
  EXPECT_EQ(second.unprotect(secondSealed.value()).value(), "k2");
  EXPECT_EQ(second.unprotect(firstSealed.value()).error().msg, "the value was protected for another user");
  EXPECT_FALSE(first.unprotect(secondSealed.value()).ok());
  EXPECT_NE(platform::readFile(dir.file("first/secret.key")).value(), platform::readFile(dir.file("second/secret.key")).value());
  EXPECT_FALSE(first.unprotect("not base64!").ok());
}

// Bridges and tests starting together on a fresh folder: whichever makes the key, all use the same one.
TEST(KeyProtection, StoresMakingTheKeyAtOnceAgreeOnIt) {
  TempAppDir dir;
  std::vector<std::string> sealed(8);
  std::vector<std::thread> makers;
  for (size_t i = 0; i < sealed.size(); ++i) {
    makers.emplace_back([&, i] {
      auto r = SecretStore(dir.file("keys")).protect("k" + std::to_string(i));
      sealed[i] = r.ok() ? r.value() : r.error().msg;
    });
  }
  for (auto& t : makers) t.join();
  SecretStore later(dir.file("keys"));
  for (size_t i = 0; i < sealed.size(); ++i) {
    auto plain = later.unprotect(sealed[i]);
    EXPECT_EQ(plain.ok() ? plain.value() : plain.error().msg, "k" + std::to_string(i)) << sealed[i];
  }
  EXPECT_EQ(namesIn(dir.file("keys")), std::vector<std::string>{"secret.key"}) << "no copy is left behind";
}

TEST(KeyProtection, NoFolderSealsNothing) {
  EXPECT_EQ(SecretStore("").protect("k").error().msg, "no folder is set for secret.key");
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
