// Key protection and file helpers on POSIX.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/platform.h"
#include "testing/testutil.h"

TEST(KeyProtection, RoundTripsAndHidesThePlainKey) {
  TempAppDir dir;
  setenv("XDG_CONFIG_HOME", dir.path().c_str(), 1);
  auto sealed = platform::protectSecret("gsk_secret_value");
  ASSERT_TRUE(sealed.ok()) << sealed.err.msg;
  EXPECT_EQ(sealed.val.find("gsk_secret_value"), std::string::npos);
  auto plain = platform::unprotectSecret(sealed.val);
  ASSERT_TRUE(plain.ok()) << plain.err.msg;
  EXPECT_EQ(plain.val, "gsk_secret_value");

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
  EXPECT_FALSE(platform::unprotectSecret(sealed.val).ok());
  EXPECT_FALSE(platform::unprotectSecret("not base64!").ok());
}

TEST(Files, WriteCreatesPrivateFileAndTruncates) {
  TempAppDir dir;
  std::string path = dir.file("x.txt");
  ASSERT_TRUE(platform::writeFile(path, "long content").ok());
  ASSERT_TRUE(platform::writeFile(path, "short").ok());
  EXPECT_EQ(platform::readFile(path).val, "short");
  struct stat st{};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_FALSE(platform::readFile(dir.file("missing")).ok());
}
