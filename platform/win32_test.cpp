// Tests of the Windows platform layer; cross-built with https_test.cpp and run under Wine.
#include <winsock2.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/platform.h"
#include "platform/system.h"
#include "platform/win32_text.h"
#include "testing/testutil.h"

namespace hisabot::platform {

namespace {

// A folder under the temporary folder whose name goes beyond ASCII.
class TempDir {
 public:
  // The folder name mixes two- and three-byte UTF-8 sequences, so every test using it exercises
  // the wide-path conversions. It ends with the process ID and tick count, so separate runs get
  // separate folders.
  TempDir() : path_(platform::pathJoin(platform::nativeSystem()->tempDir(), "hisabot-t\xC3\xA9st-\xE0\xA4\xB9-" + unique())) {
    EXPECT_OK(platform::makeDirs(path_));
  }
  // The folder is removed through a wide path with an error_code overload, so cleanup never throws
  // from the destructor, even if files are still open.
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(std::filesystem::path(platform::utf8ToWide(path_)), ec);
  }
  std::string file(const std::string& name) const { return platform::pathJoin(path_, name); }
  const std::string& path() const { return path_; }

 private:
  static std::string unique() { return std::to_string(::GetCurrentProcessId()) + "-" + std::to_string(::GetTickCount64()); }
  std::string path_;
};

// The cases here are: pathJoin adds one backslash only when the base lacks one, and returns the
// name alone for an empty base. dirName keeps the backslash of a drive root and gives "." for a
// bare name.
TEST(Paths, JoinAndDirName) {
  EXPECT_EQ(platform::pathJoin("C:\\a", "b.txt"), "C:\\a\\b.txt");
  EXPECT_EQ(platform::pathJoin("C:\\a\\", "b.txt"), "C:\\a\\b.txt");
  EXPECT_EQ(platform::pathJoin("", "b.txt"), "b.txt");
  EXPECT_EQ(platform::dirName("C:\\a\\b.txt"), "C:\\a");
  EXPECT_EQ(platform::dirName("C:\\b.txt"), "C:\\");
  EXPECT_EQ(platform::dirName("b.txt"), ".");
  EXPECT_EQ(platform::nativeSystem()->driveRoot('D'), "D:\\");
}

TEST(Files, WideNamesReadWriteListAndRemove) {
  TempDir dir;
  const std::string name = dir.file("\xE0\xA4\xB9\xE0\xA4\xBF\xE0\xA4\xB8\xE0\xA4\xBE\xE0\xA4\xAC.txt");
  // The seven bytes hold an embedded NUL. They are overwritten by "short", so reading back "short"
  // shows writeFile truncates rather than writing over the old bytes in place.
  EXPECT_OK(platform::writeFile(name, std::string("one\0two", 7)));
  EXPECT_OK(platform::writeFile(name, "short"));
  auto read = platform::readFile(name);
  ASSERT_TRUE(read.ok()) << read.error().msg;
  EXPECT_EQ(read.value(), "short");
  EXPECT_TRUE(platform::fileExists(name));
  EXPECT_OK(platform::writeFile(dir.file("a.txt"), ""));
  auto names = platform::listDir(dir.path());
  ASSERT_TRUE(names.ok()) << names.error().msg;
  // listDir is expected to return names in sorted order, with the ASCII name first.
  EXPECT_EQ(names.value(), (std::vector<std::string>{"a.txt", "\xE0\xA4\xB9\xE0\xA4\xBF\xE0\xA4\xB8\xE0\xA4\xBE\xE0\xA4\xAC.txt"}));
  EXPECT_OK(platform::removeFile(name));
  // The second removal of a file already gone must still succeed.
  EXPECT_OK(platform::removeFile(name));
  EXPECT_FALSE(platform::fileExists(name));
  auto missing = platform::readFile(name);
  // rfind from position 0 is a prefix test: the message must start with "open ", the path and ":
  // ".
  EXPECT_EQ(missing.error().msg.rfind("open " + name + ": ", 0), 0u) << missing.error().msg;
  EXPECT_FALSE(platform::listDir(dir.file("none")).ok());
}

// The second open passes false and the third line still follows the first two, so neither value of
// the flag truncates an existing log.
TEST(Files, LogFileAppendsWholeLines) {
  TempDir dir;
  {
    platform::LogFile log;
    EXPECT_OK(log.open(dir.file("log.txt"), true));
    log.write("first\n");
    log.write("second\n");
  }
  // The closing brace has destroyed the LogFile, which must have flushed and closed the file
  // before readFile sees the lines.
  EXPECT_EQ(platform::readFile(dir.file("log.txt")).value(), "first\nsecond\n");
  {
    platform::LogFile log;
    EXPECT_OK(log.open(dir.file("log.txt"), false));
    log.write("third\n");
  }
  EXPECT_EQ(platform::readFile(dir.file("log.txt")).value(), "first\nsecond\nthird\n");
}

TEST(Processes, SystemToolsLiveInTheSystemFolder) {
  wchar_t folder[MAX_PATH];
  // GetSystemDirectoryW returns the length without the terminator, so the view of n characters is
  // exactly the folder.
  UINT n = ::GetSystemDirectoryW(folder, MAX_PATH);
  ASSERT_GT(n, 0u);
  // systemTool must give the absolute path in the system folder with ".exe" appended, not a bare
  // name.
  for (const char* name : {"reg", "tasklist", "taskkill", "cmd", "ping"}) {
    std::string tool = platform::systemTool(name);
    EXPECT_EQ(tool, platform::pathJoin(platform::wideToUtf8(std::wstring_view(folder, n)), std::string(name) + ".exe"));
    EXPECT_TRUE(platform::fileExists(tool)) << tool;
  }
}

// T2 is set to empty and T3 is deleted by passing null. hasEnv tells them apart, while getEnv
// returns "" for both. The 5000-character value checks that a long value comes back whole.
TEST(Environment, ValuesBeyondAsciiAndEmptyValues) {
  ::SetEnvironmentVariableW(L"HISABOT_T1", L"C:\\Users\\J\u00fcrgen");
  ::SetEnvironmentVariableW(L"HISABOT_T2", L"");
  ::SetEnvironmentVariableW(L"HISABOT_T3", nullptr);
  // The wide value set above must come back as UTF-8 bytes.
  EXPECT_EQ(platform::getEnv("HISABOT_T1"), "C:\\Users\\J\xC3\xBCrgen");
  EXPECT_TRUE(platform::hasEnv("HISABOT_T2"));
  EXPECT_EQ(platform::getEnv("HISABOT_T2"), "");
  EXPECT_FALSE(platform::hasEnv("HISABOT_T3"));
  std::wstring big(5000, L'x');
  ::SetEnvironmentVariableW(L"HISABOT_T4", big.c_str());
  EXPECT_EQ(platform::getEnv("HISABOT_T4"), std::string(5000, 'x'));
}

TEST(KeyProtection, RoundTripsAndRefusesOtherValues) {
  const SecretStore secrets(platform::defaultSecretDir());  // DPAPI keeps the key: no folder is needed
  auto sealed = secrets.protect("gsk_secret_key_123");
  ASSERT_TRUE(sealed.ok()) << sealed.error().msg;
  // The sealed form must not contain the plain text and must hold no line breaks, so it fits in
  // one text value.
  EXPECT_EQ(sealed.value().find("gsk_secret"), std::string::npos);
  EXPECT_EQ(sealed.value().find_first_of("\r\n"), std::string::npos);
  auto plain = secrets.unprotect(sealed.value());
  ASSERT_TRUE(plain.ok()) << plain.error().msg;
  EXPECT_EQ(plain.value(), "gsk_secret_key_123");
  // A value protect did not make on this account is reported with exactly this message. Text that
  // is not in the sealed format at all ("***") is refused with some error.
  EXPECT_EQ(secrets.unprotect("aGDyfC4hg91ruPR=").error().msg, "the value was protected for another user");
  EXPECT_FALSE(secrets.unprotect("***").ok());
}

// ansiText converts UTF-8 into the active ANSI code page or fails. Each success must convert back
// to the same wide text, so no character was silently replaced. Which inputs succeed depends on
// the code page, but plain ASCII always does.
TEST(Text, AnsiCodePageFormReadsBackOrIsRefused) {
  for (std::string text : {"C:\\Users\\Asha", "C:\\Users\\J\xC3\xBCrgen", "C:\\Users\\\xE0\xA4\xB9"}) {
    auto ansi = platform::ansiText(text);
    if (!ansi.ok()) continue;  // a character the code page lacks
    // Called first with a null buffer, MultiByteToWideChar returns the number of wide characters
    // needed.
    int n = ::MultiByteToWideChar(CP_ACP, 0, ansi.value().data(), static_cast<int>(ansi.value().size()), nullptr, 0);
    std::wstring back(static_cast<size_t>(n), L'\0');
    ::MultiByteToWideChar(CP_ACP, 0, ansi.value().data(), static_cast<int>(ansi.value().size()), back.data(), n);
    EXPECT_EQ(back, platform::utf8ToWide(text)) << text;
  }
  EXPECT_EQ(platform::ansiText("C:\\Users\\Asha").value(), "C:\\Users\\Asha");
}

TEST(Clock, LocalTimestampAndDateShapes) {
  std::string stamp = platform::localTimestamp(), date = platform::localDate();
  ASSERT_EQ(stamp.size(), 19u) << stamp;
  // These positions are the separators of the stamp: '/' at 4 and 7, a space at 10, ':' at 13.
  EXPECT_EQ(stamp.substr(4, 1) + stamp.substr(7, 1) + stamp.substr(10, 1) + stamp.substr(13, 1), "// :") << stamp;
  ASSERT_EQ(date.size(), 10u) << date;
  EXPECT_EQ(date.substr(0, 4), stamp.substr(0, 4));
}

// The arguments hold a space, an embedded quote, a trailing backslash, an empty string and
// non-ASCII text. Each of these needs correct command-line quoting to reach the child unchanged,
// and the brackets make an empty argument visible as "[]".
TEST(Processes, ArgumentsSurviveTheCommandLine) {
  // This program, started with --echo-args, prints the arguments it was given (see main).
  const std::vector<std::string> args = {"--echo-args", "two words", "quote\"inside", "trail\\", "",
                                         "\xE2\x82\xB9 r\xC3\xBCpee"};
  auto out = platform::nativeSystem()->startProcess({.program = platform::executablePath(), .args = args, .captureOutput = true});
  ASSERT_TRUE(out.ok()) << out.error().msg;
  std::string want;
  // want starts with "[--echo-args]" because main prints from args[1] onward.
  for (const std::string& a : args) want += "[" + a + "]\n";
  EXPECT_EQ(out.value().output, want);
}

TEST(Processes, CaptureWaitAndFailure) {
  auto system = platform::nativeSystem();
  auto out = system->startProcess(
      {.program = "cmd", .args = {"/C"}, .rawTail = "echo hisabot", .captureOutput = true});
  ASSERT_TRUE(out.ok()) << out.error().msg;
  EXPECT_NE(out.value().output.find("hisabot"), std::string::npos) << out.value().output;
  // With wait set, exitCode is the child's own exit status, here 7 from cmd.
  auto failed = system->startProcess({.program = "cmd", .args = {"/C"}, .rawTail = "exit 7", .wait = true});
  ASSERT_TRUE(failed.ok()) << failed.error().msg;
  EXPECT_EQ(failed.value().exitCode, 7u);
  auto missing = system->startProcess({.program = "no-such-program-hisabot.exe", .wait = true});
  // Starting a program that does not exist is an error whose message starts with "start ", the
  // program and ": ".
  EXPECT_EQ(missing.error().msg.rfind("start no-such-program-hisabot.exe: ", 0), 0u) << missing.error().msg;
}

TEST(Processes, ListedAndEndedThroughTheSystem) {
  auto system = platform::nativeSystem();
  auto listed = system->runningProcesses();
  ASSERT_TRUE(listed.ok()) << listed.error().msg;
  bool self = false;
  // The list must hold this process under its own ID and executable file name.
  for (const auto& p : listed.value()) self = self || (p.id == ::GetCurrentProcessId() && p.name == "win32_test.exe");
  EXPECT_TRUE(self) << "this program is not in the list";

  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  // Ping with 30 echoes keeps cmd alive far longer than the 5 seconds given to endProcess, so a
  // process already gone afterwards shows that endProcess ended it.
  std::wstring line = L"cmd /C ping -n 30 127.0.0.1 >nul";
  ASSERT_TRUE(::CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr, &si, &pi));
  EXPECT_TRUE(system->endProcess(pi.dwProcessId, std::chrono::seconds(5)).ok());
  // A wait with zero timeout returning signaled means the process had exited before endProcess
  // returned.
  EXPECT_EQ(::WaitForSingleObject(pi.hProcess, 0), WAIT_OBJECT_0);
  ::CloseHandle(pi.hThread);
  ::CloseHandle(pi.hProcess);
}

TEST(Sockets, ExclusiveListenerKeepsItsPort) {
  WSADATA wsa;
  ASSERT_EQ(::WSAStartup(MAKEWORD(2, 2), &wsa), 0);
  SOCKET first = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  // Applied before bind, since the socket's address-sharing options are settled when it binds.
  platform::setExclusiveListener(static_cast<std::intptr_t>(first));
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system choose a port; getsockname then writes the chosen port into addr, so
  // the second bind targets the same one.
  ASSERT_EQ(::bind(first, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  int len = sizeof addr;
  ::getsockname(first, reinterpret_cast<sockaddr*>(&addr), &len);
  ASSERT_EQ(::listen(first, 1), 0);
  SOCKET second = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  BOOL yes = TRUE;
  ::setsockopt(second, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&yes), sizeof yes);
  // The second socket asked for address reuse, yet its bind must fail: the first socket's
  // exclusive hold wins.
  EXPECT_NE(::bind(second, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ::closesocket(second);
  ::closesocket(first);
}

}  // namespace

}  // namespace hisabot::platform

// main is also the child for ArgumentsSurviveTheCommandLine. With --echo-args it prints each
// argument in brackets and exits before Google Test starts.
int main(int argc, char** argv) {
  auto args = hisabot::platform::commandLineArgs(argc, argv);
  if (args.size() > 1 && args[1] == "--echo-args") {
    std::string out;
    for (size_t i = 1; i < args.size(); ++i) out += "[" + args[i] + "]\n";
    DWORD written = 0;
    ::WriteFile(::GetStdHandle(STD_OUTPUT_HANDLE), out.data(), static_cast<DWORD>(out.size()), &written, nullptr);
    return 0;
  }
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
