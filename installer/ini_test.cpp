// Tests of tally.ini discovery, the "TDL=" edit, the presence test and the elevated retry.
#include "installer/ini.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "installer/installer_testutil.h"
#include "platform/platform.h"
#include "testing/testutil.h"

namespace hisabot::installer {

namespace {

namespace fs = std::filesystem;
using Call = FakeSystem::Call;

// Mixed case on purpose, so the cases that list it in lowercase check that matching ignores letter
// case.
const std::string kAddon = "C:\\Users\\Asha\\AppData\\Local\\Hisabot\\Hisabot.tdl";

// UTF-16LE with the FF FE mark, for texts of ASCII and the few others the tests use.
std::string utf16(std::u16string_view text) {
  // The FF FE mark comes first, then two bytes per code unit, low byte first. For example, 'T'
  // (0x0054) becomes 54 00 and u00fc becomes FC 00.
  std::string out = "\xFF\xFE";
  for (char16_t c : text) {
    out += static_cast<char>(c & 0xFF);
    out += static_cast<char>(c >> 8);
  }
  return out;
}

// Each test gets a fresh temporary folder and fake system. ini() is the tally.ini in that folder,
// and backup() is the name beside it where patchIni keeps its copy.
class IniTest : public ::testing::Test {
 protected:
  std::string ini() const { return dir.file("tally.ini"); }
  std::string backup() const { return ini() + ".hisabot.bak"; }

  TempAppDir dir;
  FakeSystem system;
};

// Realistic files in installer/testdata: NAME.ini, then NAME.patched.ini after
// adding and NAME.unpatched.ini after removing again. tools/wine_smoke.sh runs the
// same files through the Windows executable.
TEST_F(IniTest, RealisticFilesGetATdlLineAndKeepEveryOtherByte) {
  const fs::path data = fs::path(HISABOT_SOURCE_DIR) / "installer" / "testdata";
  int files = 0;
  for (const auto& entry : fs::directory_iterator(data)) {
    std::string name = entry.path().filename().string();
    // Names with two or more dots are the expected results (NAME.patched.ini, NAME.unpatched.ini).
    // Only NAME.ini files are inputs.
    if (name.find('.') != name.rfind('.')) continue;
    ++files;
    // The stem drops only the final ".ini", so stem + ".patched.ini" names this input's expected
    // result.
    std::string stem = (data / entry.path().stem()).string();
    std::string original = readAll(entry.path().string());
    writeAll(ini(), original);
    EXPECT_OK(patchIni(ini(), kAddon, true));
    EXPECT_EQ(readAll(ini()), readAll(stem + ".patched.ini")) << name;
    EXPECT_TRUE(iniHasTDL(ini(), kAddon)) << name;
    // A second addition must change nothing. It must also keep the backup of the untouched file
    // rather than copy the patched text over it, which the next check shows.
    EXPECT_OK(patchIni(ini(), kAddon, true));
    EXPECT_EQ(readAll(ini()), readAll(stem + ".patched.ini")) << name << ": adding twice is adding once";
    EXPECT_EQ(readAll(backup()), original) << name;
    // The result of removal is compared with its own file, not with the original. Removal also
    // drops an older install's numbered line and sets the switch back, so it need not restore the
    // first bytes.
    EXPECT_OK(patchIni(ini(), kAddon, false));
    EXPECT_EQ(readAll(ini()), readAll(stem + ".unpatched.ini")) << name;
    EXPECT_FALSE(iniHasTDL(ini(), kAddon)) << name;
    EXPECT_FALSE(platform::fileExists(backup())) << name << ": a removal takes its backup along";
  }
  // Without this, an empty or moved testdata folder would let the test pass having checked
  // nothing.
  EXPECT_GT(files, 0) << "no sample ini files in " << data;
}

TEST_F(IniTest, PatchEditsOnlyTheAddonsLines) {
  const std::string p = kAddon;
  struct Case {
    const char* name;
    std::string before;
    bool add;
    std::string after;
  } cases[] = {
      {"neither kind: appended before the blank lines that end the file", "X=1\n\n", true,
       "X=1\nUser TDL=Yes\nTDL=" + p + "\n\n"},
      {"no line break at all: CRLF", "[Tally]", true, "[Tally]\r\nUser TDL=Yes\r\nTDL=" + p + "\r\n"},
      {"at the end of the [Tally] section, not of the file", "[Tally]\r\nLoad=1\r\n\r\n[Other]\r\nX=1\r\n", true,
       "[Tally]\r\nLoad=1\r\nUser TDL=Yes\r\nTDL=" + p + "\r\n\r\n[Other]\r\nX=1\r\n"},
      {"TDL lines without the switch: the switch goes before the first", "[Tally]\nTDL=A\n", true,
       "[Tally]\nUser TDL=Yes\nTDL=A\nTDL=" + p + "\n"},
      {"every switch line is turned on, its blanks kept", "User TDL =  No \r\nUser TDL=no\r\n", true,
       "User TDL =  Yes \r\nUser TDL=Yes\r\nTDL =  " + p + "\r\n"},
      {"another add-on's numbered line is no switch line", "User TDL1 = x\r\n", true,
       "User TDL1 = x\r\nUser TDL = Yes\r\nTDL = " + p + "\r\n"},
      {"already listed in other case and with blanks: mixed breaks untouched",
       "a\r\nUser TDL=Yes\ntdl = c:\\users\\asha\\appdata\\local\\hisabot\\hisabot.tdl  \nb", true,
       "a\r\nUser TDL=Yes\ntdl = c:\\users\\asha\\appdata\\local\\hisabot\\hisabot.tdl  \nb"},
      {"listed in both forms: the numbered copy goes", "User TDL=Yes\nTDL=" + p + "\nUser TDL0 = " + p + "\n", true,
       "User TDL=Yes\nTDL=" + p + "\n"},
      {"removing drops both forms and every copy, the rest stays",
       "User TDL=Yes\r\nTDL=A\r\nTDL=" + p + "\r\nUser TDL0 = " + p + " \r\nUser TDL1 = B\r\ntdl= " + p +
           "\r\n",
       false, "User TDL=Yes\r\nTDL=A\r\nUser TDL1 = B\r\n"},
      {"removing the last line, which has no break", "User TDL=Yes\r\nTDL=" + p, false, "User TDL=Yes\r\n"},
      {"removing where the path is absent changes nothing", "User TDL=No\nTDL=A\n", false, "User TDL=No\nTDL=A\n"},
  };
  // Every case starts from its own text. Removing the backup afterwards means the next case's
  // addition makes a fresh copy, and its removal cannot restore the switch from an earlier case's
  // file.
  for (const Case& c : cases) {
    writeAll(ini(), c.before);
    EXPECT_OK(patchIni(ini(), kAddon, c.add));
    EXPECT_EQ(readAll(ini()), c.after) << c.name;
    fs::remove(backup());
  }
}

// The add-on path comes in UTF-8 (ü as C3 BC). latin1 is the same path with the single byte FC,
// which is what an ASCII or 8-bit file must receive. A UTF-16 file gets FC 00.
TEST_F(IniTest, APathBeyondAsciiIsWrittenInTheFilesEncoding) {
  const std::string addon = "C:\\Users\\J\xC3\xBCrgen\\AppData\\Local\\Hisabot\\Hisabot.tdl";
  const std::string latin1 = "C:\\Users\\J\xFCrgen\\AppData\\Local\\Hisabot\\Hisabot.tdl";
  struct Case {
    const char* name;
    std::string before;
    std::string after;
  } cases[] = {
      {"ASCII: the 8-bit code page", "User TDL=Yes\r\n", "User TDL=Yes\r\nTDL=" + latin1 + "\r\n"},
      {"8-bit bytes: the 8-bit code page", "Data=D:\\Caf\xE9\r\nUser TDL=Yes\r\n",
       "Data=D:\\Caf\xE9\r\nUser TDL=Yes\r\nTDL=" + latin1 + "\r\n"},
      {"UTF-8 text: UTF-8", "Data=D:\\Caf\xC3\xA9\r\nUser TDL=Yes\r\n",
       "Data=D:\\Caf\xC3\xA9\r\nUser TDL=Yes\r\nTDL=" + addon + "\r\n"},
      {"UTF-8 mark: UTF-8", "\xEF\xBB\xBFUser TDL=Yes\r\n", "\xEF\xBB\xBFUser TDL=Yes\r\nTDL=" + addon + "\r\n"},
      {"UTF-16", utf16(u"User TDL=Yes\r\n"),
       utf16(u"User TDL=Yes\r\nTDL=C:\\Users\\J\u00fcrgen\\AppData\\Local\\Hisabot\\Hisabot.tdl\r\n")},
  };
  for (const Case& c : cases) {
    writeAll(ini(), c.before);
    EXPECT_OK(patchIni(ini(), addon, true));
    EXPECT_EQ(readAll(ini()), c.after) << c.name;
    EXPECT_TRUE(iniHasTDL(ini(), addon)) << c.name;
    EXPECT_OK(patchIni(ini(), addon, false));
    // The switch was already Yes in every case here, so removal must give back the exact starting
    // bytes in each encoding.
    EXPECT_EQ(readAll(ini()), c.before) << c.name;
  }

  // A name the code page cannot spell is refused rather than written garbled.
  writeAll(ini(), "User TDL=Yes\r\n");
  // This path holds a character the 8-bit code page has no byte for. The file is plain ASCII, so
  // that code page applies and the edit must be refused with the file left as it was.
  Err e = patchIni(ini(), "C:\\Users\\\xE0\xA4\xB9\\Hisabot.tdl", true);
  EXPECT_EQ(e.msg, "the add-on's path cannot be written in " + ini() + "'s code page");
  EXPECT_EQ(readAll(ini()), "User TDL=Yes\r\n");
}

TEST_F(IniTest, RemovalSetsUserTdlBackWhenTheAdditionTurnedItOn) {
  const std::string p = kAddon;
  struct Case {
    const char* name;
    std::string before;
    std::string userAdds;  // a line the user adds while Hisabot is installed
    std::string after;     // after adding, then removing
  } cases[] = {
      {"No, with another add-on: No again", "User TDL=No\r\nTDL=A\r\n", "", "User TDL=No\r\nTDL=A\r\n"},
      {"no switch line: none again", "[Tally]\r\nTDL=A\r\n", "", "[Tally]\r\nTDL=A\r\n"},
      {"Yes stays Yes", "User TDL=Yes\r\nTDL=A\r\n", "", "User TDL=Yes\r\nTDL=A\r\n"},
      {"an add-on listed since: the user wants Yes", "User TDL=No\r\nTDL=A\r\n", "TDL=B\r\n",
       "User TDL=Yes\r\nTDL=A\r\nTDL=B\r\n"},
  };
  for (const Case& c : cases) {
    writeAll(ini(), c.before);
    EXPECT_OK(patchIni(ini(), p, true));
    // The backup holds the text from before the addition. Removal reads it to learn how "User TDL"
    // stood.
    EXPECT_EQ(readAll(backup()), c.before) << c.name;
    // This stands for an edit by the user while the add-on is installed. The text is appended to
    // the patched file, so the backup still shows the switch as No.
    if (!c.userAdds.empty()) writeAll(ini(), readAll(ini()) + c.userAdds);
    EXPECT_OK(patchIni(ini(), p, false));
    EXPECT_EQ(readAll(ini()), c.after) << c.name;
    EXPECT_FALSE(platform::fileExists(backup())) << c.name;
  }

  // Without the backup nothing tells how the switch stood, so it stays.
  writeAll(ini(), "User TDL=No\r\n");
  EXPECT_OK(patchIni(ini(), p, true));
  fs::remove(backup());
  EXPECT_OK(patchIni(ini(), p, false));
  EXPECT_EQ(readAll(ini()), "User TDL=Yes\r\n");

  // Nor does an addition go ahead without its backup.
  writeAll(ini(), "User TDL=No\r\n");
  // The backup name becomes a link into a folder that does not exist, so writing the copy fails.
  // The addition must then fail before touching tally.ini.
  fs::create_symlink(dir.file("missing/backup"), backup());  // leads nowhere that can be written
  EXPECT_FALSE(patchIni(ini(), p, true).ok());
  EXPECT_EQ(readAll(ini()), "User TDL=No\r\n");
  // fs::remove deletes the dangling link itself, so later tests start without a backup name.
  fs::remove(backup());
}

TEST_F(IniTest, Utf16WithoutItsMarkIsEditedAsUtf16AndOtherFormsAreRefused) {
  // substr(2) strips the FF FE mark. The expected result is built the same way, because the edit
  // must not add a mark the file lacked.
  std::string bare = utf16(u"[Tally]\r\nUser TDL=No\r\n").substr(2);
  writeAll(ini(), bare);
  EXPECT_OK(patchIni(ini(), kAddon, true));
  EXPECT_EQ(readAll(ini()), utf16(u"[Tally]\r\nUser TDL=Yes\r\nTDL=C:\\Users\\Asha\\AppData\\Local\\Hisabot\\Hisabot.tdl\r\n").substr(2));
  EXPECT_TRUE(iniHasTDL(ini(), kAddon));
  EXPECT_OK(patchIni(ini(), kAddon, false));
  EXPECT_EQ(readAll(ini()), bare);

  struct Case {
    std::string bytes;
    std::string error;
  } refused[] = {
      {std::string("\xFE\xFF\0[", 4), ini() + " is UTF-16 big-endian, which Hisabot does not edit"},
      {std::string("User TDL=No\0\r\n", 14), ini() + " holds zero bytes of an unknown encoding"},
  };
  for (const Case& c : refused) {
    writeAll(ini(), c.bytes);
    EXPECT_EQ(patchIni(ini(), kAddon, true).msg, c.error);
    EXPECT_EQ(readAll(ini()), c.bytes);
    // Refusal comes before the backup is made, so a refused file leaves no copy behind.
    EXPECT_FALSE(platform::fileExists(backup()));
  }
}

// The file already lists the add-on and does not mention D:\absent.tdl, so neither call changes
// the text. A backup already exists, so the addition has no copy to create.
TEST_F(IniTest, UnchangedTextIsNotWritten) {
  writeAll(ini(), "User TDL = Yes\r\nTDL = " + kAddon + "\r\n");
  writeAll(backup(), "old");
  // Moving the time a whole day back makes any write show, even on file systems with coarse
  // timestamps.
  auto old = fs::file_time_type::clock::now() - std::chrono::hours(24);
  fs::last_write_time(ini(), old);
  EXPECT_OK(patchIni(ini(), kAddon, true));
  EXPECT_OK(patchIni(ini(), "D:\\absent.tdl", false));
  EXPECT_EQ(fs::last_write_time(ini()), old);
}

TEST_F(IniTest, AFileThatCannotBeReadIsAnError) {
  Err e = patchIni(dir.file("missing.ini"), kAddon, true);
  // rfind(prefix, 0) == 0 checks that the message begins with "open <path>: ". The reason after it
  // comes from the platform.
  EXPECT_EQ(e.msg.rfind("open " + dir.file("missing.ini") + ": ", 0), 0u) << e.msg;
  EXPECT_FALSE(platform::fileExists(dir.file("missing.ini")));
  // A failed read creates neither the file nor a backup.
  EXPECT_FALSE(platform::fileExists(dir.file("missing.ini.hisabot.bak")));
}

TEST_F(IniTest, HasTdlFindsAnyMention) {
  struct Case {
    std::string bytes;
    bool found;
  } cases[] = {
      {"; see C:\\USERS\\ASHA\\APPDATA\\LOCAL\\HISABOT\\HISABOT.TDL\r\n", true},
      {utf16(u"User TDL0 = C:\\Users\\Asha\\AppData\\Local\\Hisabot\\Hisabot.tdl\r\n"), true},
      {"TDL=C:\\Users\\Asha\\AppData\\Local\\Hisabot\\Hisabot.tdl\r\n", true},
      {"User TDL0 = C:\\Users\\Asha\\Hisabot.tdl\r\n", false},
  };
  for (const Case& c : cases) {
    writeAll(ini(), c.bytes);
    EXPECT_EQ(iniHasTDL(ini(), kAddon), c.found) << c.bytes;
  }
  // A file that cannot be read counts as not mentioning the add-on, not as an error.
  EXPECT_FALSE(iniHasTDL(dir.file("missing.ini"), kAddon));
}

TEST_F(IniTest, FindsOneIniPerTallyFolder) {
  // Makes a folder with an ini file and, unless exe is false, a tally.exe. Its "MZ" content is
  // just so the file exists.
  auto tally = [&](const std::string& folder, const char* ini = "tally.ini", bool exe = true) {
    writeAll(dir.file(folder + "/" + ini), "[Tally]\r\n");
    if (exe) writeAll(dir.file(folder + "/tally.exe"), "MZ");
  };
  tally("pf/TallyPrime");
  tally("pf/Tally/Edu");
  // The next two folders must not be found: one has no tally.exe, and in the other tally.exe is a
  // folder.
  tally("pf/TallyNoExe", "tally.ini", false);
  tally("pf/TallyPrime.moved", "tally.ini", false);
  fs::create_directories(dir.file("pf/TallyPrime.moved/tally.exe"));  // a name, not the program
  tally("pf/TALLY9");
  tally("pf/Tally2", "TALLY.INI");
  tally("drives/C/Program Files/TallyPrime");
  tally("drives/C/Tally7");
  tally("drives/D/Data/TallyERP");
  system.reset({.drives = dir.file("drives")});
  // Both program-files variables point at test folders. ProgramW6432 points inside drive C, so one
  // folder is reachable two ways.
  system.env = {{"ProgramFiles", dir.file("pf")}, {"ProgramW6432", dir.file("drives/C/Program Files")}};

  // The order is program-files folders first, then drives. drives/C/Program Files/TallyPrime
  // appears once, though both that variable and the scan of drive C reach it.
  std::vector<std::string> want = {
      dir.file("pf/TallyPrime/tally.ini"),
      dir.file("pf/Tally/Edu/tally.ini"),
      dir.file("drives/C/Program Files/TallyPrime/tally.ini"),
      dir.file("drives/C/Tally7/tally.ini"),
      dir.file("drives/D/Data/TallyERP/tally.ini"),
  };
  EXPECT_EQ(findTallyInis(system), want);
}

// Reduces the recorded calls to their kinds, so the order of shellExecute and pause calls can be
// compared in one expression.
std::vector<std::string> kinds(const std::vector<Call>& calls) {
  std::vector<std::string> out;
  for (const Call& c : calls) out.push_back(c.kind);
  return out;
}

TEST_F(IniTest, ElevatedAddOnlyWhenTheUserEditFails) {
  writeAll(ini(), "[Tally]\r\n");
  EXPECT_OK(addAddonToIni(system, ini(), kAddon, "C:\\H\\Hisabot.exe"));
  EXPECT_TRUE(iniHasTDL(ini(), kAddon));
  // A file the user can edit needs no elevated copy, so the fake system records no calls.
  EXPECT_TRUE(system.calls().empty());

  // A folder in the file's place cannot be edited as the user; the elevated copy replaces it.
  const std::string locked = dir.file("locked/tally.ini");
  // A folder at the file's path makes the user's own read fail. The fake shellExecute replaces it
  // with a file naming the add-on, so the first check after launching succeeds.
  fs::create_directories(locked);
  system.reset({.shellExecute = [&](const Call&) {
    fs::remove(locked);
    writeAll(locked, "TDL=" + kAddon + "\r\n");
    return true;
  }});
  EXPECT_OK(addAddonToIni(system, locked, kAddon, "C:\\H\\Hisabot.exe"));
  auto calls = system.calls();
  ASSERT_EQ(kinds(calls), std::vector<std::string>{"shellExecute"});
  // The "runas" verb asks for administrator rights. Both paths are quoted so that blanks in them
  // survive the command line.
  EXPECT_EQ(calls[0].args,
            (std::vector<std::string>{"runas", "C:\\H\\Hisabot.exe", "--patch-ini \"" + locked + "\" \"" + kAddon + "\""}));
}

TEST_F(IniTest, ElevatedEditWaitsFortyTimesAtMost) {
  const std::string locked = dir.file("locked/tally.ini");
  fs::create_directories(locked);
  // A refused launch returns at once. The message keeps the user's own read failure first and adds
  // why elevation did not help.
  system.reset({.shellExecute = [](const Call&) { return false; }});
  Err refused = addAddonToIni(system, locked, kAddon, "H.exe");
  EXPECT_EQ(kinds(system.calls()), std::vector<std::string>{"shellExecute"}) << "refused: no waiting";
  EXPECT_NE(refused.msg.find("; the edit with administrator rights was refused or did not start"), std::string::npos)
      << refused.msg;
  EXPECT_EQ(refused.msg.rfind("read " + locked, 0), 0u) << "the user's own failure comes first: " << refused.msg;

  system.reset({.shellExecute = [](const Call&) { return true; }});
  Err late = addAddonToIni(system, locked, kAddon, "H.exe");
  EXPECT_NE(late.msg.find("did not succeed within 10 seconds"), std::string::npos) << late.msg;
  auto calls = system.calls();
  // One launch, then 40 pauses of 250 ms each: the ten seconds the header promises before the edit
  // counts as late.
  ASSERT_EQ(calls.size(), 41u);
  for (size_t i = 1; i < calls.size(); ++i) {
    EXPECT_EQ(calls[i].kind, "pause");
    EXPECT_EQ(calls[i].args, std::vector<std::string>{"250"});
  }
}

TEST_F(IniTest, ElevatedRemoveOnlyWhileTheFileStillMentionsThePath) {
  writeAll(ini(), "User TDL = Yes\r\nUser TDL0 = " + kAddon + "\r\n");
  EXPECT_OK(removeAddonFromIni(system, ini(), kAddon, "H.exe"));
  EXPECT_EQ(readAll(ini()), "User TDL = Yes\r\n");
  // The numbered line is gone and nothing else names the path, so the second call has nothing to
  // do and starts no elevated copy.
  EXPECT_OK(removeAddonFromIni(system, ini(), kAddon, "H.exe"));
  EXPECT_TRUE(system.calls().empty());

  // A comment naming the path survives the user's edit, so the elevated copy is asked.
  writeAll(ini(), "; " + kAddon + "\r\nUser TDL0 = " + kAddon + "\r\n");
  system.reset({.shellExecute = [](const Call&) { return true; }});
  // The user's edit removes the User TDL0 line but keeps the comment, so the file still names the
  // path. The fake elevated copy changes nothing, and all 40 waits pass.
  EXPECT_FALSE(removeAddonFromIni(system, ini(), kAddon, "H.exe").ok());
  auto calls = system.calls();
  ASSERT_EQ(calls.size(), 41u);
  EXPECT_EQ(calls[0].args[2], "--unpatch-ini \"" + ini() + "\" \"" + kAddon + "\"");

  // Without a program to elevate (a quiet run) the user's failure is the answer.
  system.reset({.shellExecute = [](const Call&) { return true; }});
  // An empty exe means no elevation is tried. The error is the user's own: the file still names
  // the add-on.
  EXPECT_EQ(removeAddonFromIni(system, ini(), kAddon, "").msg, "the add-on is still named");
  EXPECT_TRUE(system.calls().empty());
}

}  // namespace

}  // namespace hisabot::installer
