// Finding tally.ini files and editing the lines that list add-ons.
#include "installer/ini.h"

#include <re2/re2.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <set>

#include "base/text.h"
#include "base/utf8.h"
#include "platform/platform.h"
#include "platform/system.h"

namespace hisabot::installer {

namespace {

// Latin-1 matching takes 8-bit code pages byte for byte; the patterns themselves are ASCII.
RE2::Options latin1() {
  RE2::Options options;
  options.set_encoding(RE2::Options::EncodingLatin1);
  return options;
}

// "User TDL0 = path": the numbered form older installs wrote.
const RE2& numberedLine() {
  static const RE2 re(R"((?i)^\s*User\s*TDL\s*\d+\s*=(.*)$)", latin1());
  return re;
}

// "TDL=path": how Tally's own files and installers list an add-on, one line each.
const RE2& tdlLine() {
  static const RE2 re(R"((?i)^\s*TDL\s*=(.*)$)", latin1());
  return re;
}

// "User TDL=Yes": the switch that makes Tally read the TDL lines.
const RE2& switchLine() {
  static const RE2 re(R"((?i)^\s*User\s*TDL\s*=)", latin1());
  return re;
}

// The blanks around the '=' of a "Key=Value" line.
const RE2& keyValueLine() {
  static const RE2 re(R"(^\s*[^;\[\s=][^=]*?([ \t]*)=([ \t]*))", latin1());
  return re;
}

// ---- discovery ----

bool hasWildcard(std::string_view element) { return element.find('*') != std::string_view::npos; }

// `*` stands for any run of characters; everything else matches itself, letter case included.
bool wildcardMatch(std::string_view pattern, std::string_view name) {
  if (pattern.empty()) return name.empty();
  if (pattern[0] == '*') {
    for (size_t skip = 0; skip <= name.size(); ++skip) {
      if (wildcardMatch(pattern.substr(1), name.substr(skip))) return true;
    }
    return false;
  }
  return !name.empty() && pattern[0] == name[0] && wildcardMatch(pattern.substr(1), name.substr(1));
}

// Expands root + elements as a file-name glob. Elements before the first
// wildcard are joined as they stand; the rest, and always the last, are matched
// against the folder entries in name order.
std::vector<std::string> glob(const std::string& root, const std::vector<std::string>& elements) {
  std::vector<std::string> paths{root};
  bool literal = true;
  for (size_t i = 0; i < elements.size(); ++i) {
    const std::string& element = elements[i];
    literal = literal && !hasWildcard(element) && i + 1 < elements.size();
    std::vector<std::string> next;
    for (const std::string& dir : paths) {
      if (literal) {
        next.push_back(platform::pathJoin(dir, element));
        continue;
      }
      auto names = platform::listDir(dir);
      if (!names.ok()) continue;  // a folder that is not there matches nothing
      for (const std::string& name : names.value()) {
        if (wildcardMatch(element, name)) next.push_back(platform::pathJoin(dir, name));
      }
    }
    paths = std::move(next);
  }
  return paths;
}

class IniCollector {
 public:
  void search(const std::string& root, const std::vector<std::string>& elements) {
    for (const std::string& ini : glob(root, elements)) consider(ini);
  }
  std::vector<std::string> take() { return std::move(found_); }

 private:
  void consider(const std::string& ini) {
    std::string folder = platform::dirName(ini);
    std::string key = lowerAscii(folder);
    // A folder named like Tally that holds no program (a moved or emptied one) is no installation.
    if (seen_.count(key) || !platform::isFile(platform::pathJoin(folder, "tally.exe"))) return;
    seen_.insert(key);
    found_.push_back(ini);
  }

  std::set<std::string> seen_;
  std::vector<std::string> found_;
};

// ---- text forms ----

constexpr std::string_view kUtf16Mark = "\xFF\xFE";
constexpr std::string_view kUtf16BigMark = "\xFE\xFF";
constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";

bool isUtf16(std::string_view bytes) { return bytes.substr(0, 2) == kUtf16Mark; }

// UTF-16LE written without a mark: zero high bytes in the odd places, none in the even
// ones. A text in an 8-bit code page or UTF-8 has no zero byte at all.
bool looksUtf16WithoutMark(std::string_view bytes) {
  if (bytes.size() < 2 || bytes.size() % 2) return false;
  size_t oddZeros = 0;
  for (size_t i = 0; i < bytes.size(); i += 2) {
    if (bytes[i] == '\0' && bytes[i + 1] != '\0') return false;
    oddZeros += bytes[i + 1] == '\0';
  }
  return oddZeros * 2 >= bytes.size() / 2;
}

void appendUtf16LE(std::string& out, char32_t unit) {
  out += static_cast<char>(unit & 0xFF);
  out += static_cast<char>((unit >> 8) & 0xFF);
}

std::string encodeUtf16LE(std::string_view text, bool mark) {
  std::string out(mark ? kUtf16Mark : "");
  for (size_t pos = 0; pos < text.size();) {
    Rune r = decodeRune(text, pos);
    pos += r.width;
    if (r.cp >= 0x10000) {
      appendUtf16LE(out, 0xD800 + ((r.cp - 0x10000) >> 10));
      appendUtf16LE(out, 0xDC00 + ((r.cp - 0x10000) & 0x3FF));
    } else {
      appendUtf16LE(out, r.cp);
    }
  }
  return out;
}

bool isAscii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

bool isUtf8(std::string_view text) {
  for (size_t pos = 0; pos < text.size();) {
    Rune r = decodeRune(text, pos);
    if (r.cp == kReplacementChar && r.width == 1) return false;
    pos += r.width;
  }
  return true;
}

// A tally.ini as text: UTF-16 files decoded to UTF-8, all others byte for byte
// after any UTF-8 mark, which `prefix` keeps.
struct IniText {
  bool utf16 = false;
  std::string prefix;
  std::string text;
  // How the file spells a path: its own encoding, or the 8-bit code page when
  // it is neither UTF-16 nor evidently UTF-8.
  bool codePage = false;
  bool utf16Mark = true;

  // Fails for a form that cannot be written back as it came: UTF-16 big-endian, or
  // zero bytes that make no UTF-16LE. Appending 8-bit lines to such a file would garble it.
  static Res<IniText> read(const std::string& bytes, const std::string& path) {
    std::string_view view(bytes);
    if (isUtf16(bytes)) return IniText{true, "", utf16Text(view.substr(2), false), false};
    if (looksUtf16WithoutMark(bytes)) return IniText{true, "", utf16Text(view, false), false, false};
    if (view.substr(0, 2) == kUtf16BigMark) return errorf(path + " is UTF-16 big-endian, which Hisabot does not edit");
    if (view.find('\0') != std::string_view::npos) return errorf(path + " holds zero bytes of an unknown encoding");
    if (view.substr(0, kUtf8Mark.size()) == kUtf8Mark) {
      return IniText{false, std::string(kUtf8Mark), bytes.substr(kUtf8Mark.size()), false};
    }
    return IniText{false, "", bytes, isAscii(bytes) || !isUtf8(bytes)};
  }

  Res<std::string> spell(const std::string& utf8Path) const {
    if (!codePage || isAscii(utf8Path)) return utf8Path;
    return platform::ansiText(utf8Path);
  }

  std::string bytes(std::string_view edited) const {
    return utf16 ? encodeUtf16LE(edited, utf16Mark) : prefix + std::string(edited);
  }
};

// One line and the break that ends it ("\r\n", "\n", or none on the last line).
struct Line {
  std::string body;
  std::string end;
};

std::vector<Line> splitLines(std::string_view text) {
  std::vector<Line> lines;
  size_t start = 0;
  for (size_t nl = text.find('\n'); nl != std::string_view::npos; nl = text.find('\n', start)) {
    bool pair = nl > start && text[nl - 1] == '\r';
    lines.push_back({std::string(text.substr(start, nl - start - pair)), pair ? "\r\n" : "\n"});
    start = nl + 1;
  }
  if (start < text.size()) lines.push_back({std::string(text.substr(start)), ""});
  return lines;
}

std::string joinLines(const std::vector<Line>& lines) {
  std::string out;
  for (const Line& line : lines) out += line.body + line.end;
  return out;
}

bool isBlank(const Line& line) { return trimSpace(line.body).empty(); }

bool isSectionHeader(std::string_view body) { return trimSpace(body).substr(0, 1) == "["; }

// ---- the edit ----

// The lines of one tally.ini and what the edit needs to know of them.
class IniLines {
 public:
  IniLines(std::string_view text, std::string path)
      : lines_(splitLines(text)), path_(std::move(path)), break_(lineBreak(text)) {
    std::string before, after;
    for (const Line& line : lines_) {
      if (!RE2::PartialMatch(line.body, keyValueLine(), &before, &after)) continue;
      equals_ = before + "=" + after;
      break;
    }
  }

  void remove() { std::erase_if(lines_, [&](const Line& line) { return namesAddon(line); }); }

  // Lists the add-on as a "TDL=" line under "User TDL=Yes"; an older numbered
  // line for it becomes that "TDL=" line in its place.
  void add() {
    if (!listsAddon()) {
      auto numbered = std::find_if(lines_.begin(), lines_.end(), [&](const Line& l) { return namesAddon(l); });
      if (numbered != lines_.end()) {
        numbered->body = "TDL" + equals_ + path_;
      } else {
        insert(addonPlace(), "TDL" + equals_ + path_);
      }
    }
    std::erase_if(lines_, [&](const Line& line) { return namesAddon(line) && !isTdl(line.body); });
    bool anySwitch = false;
    for (Line& line : lines_) {
      if (!isSwitch(line.body)) continue;
      anySwitch = true;
      setSwitch(line, "Yes");
    }
    if (!anySwitch) insert(firstTdl(), "User TDL" + equals_ + "Yes");
  }

  // The value of the last "User TDL" switch line, which Tally goes by; none without one.
  std::optional<std::string> switchValue() const {
    for (size_t i = lines_.size(); i-- > 0;) {
      if (isSwitch(lines_[i].body)) return std::string(trimSpace(valueOf(lines_[i].body)));
    }
    return std::nullopt;
  }

  // The paths of the other add-ons the file lists.
  std::vector<std::string> otherAddons() const {
    std::vector<std::string> out;
    for (const Line& line : lines_) {
      std::string value;
      bool listed = RE2::FullMatch(line.body, tdlLine(), &value) || RE2::FullMatch(line.body, numberedLine(), &value);
      if (listed && !namesAddon(line)) out.emplace_back(trimSpace(value));
    }
    return out;
  }

  // Puts the switch back as `value` tells: its old value, or no switch line when there was none.
  void restoreSwitch(const std::optional<std::string>& value) {
    if (!value) {
      std::erase_if(lines_, [](const Line& line) { return isSwitch(line.body); });
      return;
    }
    for (Line& line : lines_) {
      if (isSwitch(line.body)) setSwitch(line, *value);
    }
  }

  std::string text() const { return joinLines(lines_); }

 private:
  static std::string lineBreak(std::string_view text) {
    if (text.find("\r\n") == std::string_view::npos && text.find('\n') != std::string_view::npos) return "\n";
    return "\r\n";
  }

  static bool isTdl(const std::string& body) { return RE2::FullMatch(body, tdlLine()); }
  static bool isSwitch(const std::string& body) {
    return !RE2::FullMatch(body, numberedLine()) && RE2::PartialMatch(body, switchLine());
  }

  bool namesAddon(const Line& line) const {
    std::string value;
    bool listed = RE2::FullMatch(line.body, tdlLine(), &value) || RE2::FullMatch(line.body, numberedLine(), &value);
    return listed && equalFoldAscii(trimSpace(value), path_);
  }

  bool listsAddon() const {
    return std::any_of(lines_.begin(), lines_.end(), [&](const Line& l) { return isTdl(l.body) && namesAddon(l); });
  }

  static std::string_view valueOf(const std::string& body) {
    return std::string_view(body).substr(body.find('=') + 1);
  }

  // "User TDL = No" becomes "User TDL = Yes", the blanks as they were.
  static void setSwitch(Line& line, const std::string& wanted) {
    std::string_view value = trimSpace(valueOf(line.body));
    if (equalFoldAscii(value, wanted)) return;
    size_t at = value.empty() ? line.body.size() : static_cast<size_t>(value.data() - line.body.data());
    line.body.replace(at, value.size(), wanted);
  }

  size_t firstTdl() const {
    auto it = std::find_if(lines_.begin(), lines_.end(), [](const Line& l) { return isTdl(l.body); });
    return static_cast<size_t>(it - lines_.begin());
  }

  // After the last "TDL=" line, else after the last switch line, else at the
  // end of the [Tally] section (or the file), before the blank lines that end it.
  size_t addonPlace() const {
    for (size_t i = lines_.size(); i-- > 0;) {
      if (isTdl(lines_[i].body)) return i + 1;
    }
    for (size_t i = lines_.size(); i-- > 0;) {
      if (isSwitch(lines_[i].body)) return i + 1;
    }
    size_t end = lines_.size();
    auto tally = std::find_if(lines_.begin(), lines_.end(),
                              [](const Line& l) { return equalFoldAscii(trimSpace(l.body), "[Tally]"); });
    if (tally != lines_.end()) {
      auto next = std::find_if(tally + 1, lines_.end(), [](const Line& l) { return isSectionHeader(l.body); });
      end = static_cast<size_t>(next - lines_.begin());
    }
    while (end > 0 && isBlank(lines_[end - 1])) --end;
    return end;
  }

  void insert(size_t at, std::string body) {
    if (at > 0 && lines_[at - 1].end.empty()) lines_[at - 1].end = break_;
    lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(at), {std::move(body), break_});
  }

  std::vector<Line> lines_;
  std::string path_;
  std::string break_;
  std::string equals_ = "=";
};

}  // namespace

std::vector<std::string> findTallyInis(platform::System& system) {
  IniCollector inis;
  for (const char* var : {"ProgramFiles", "ProgramFiles(x86)", "ProgramW6432"}) {
    std::string dir = system.envVar(var);
    if (dir.empty()) continue;
    inis.search(dir, {"Tally*", "tally.ini"});
    inis.search(dir, {"Tally*", "*", "tally.ini"});
  }
  for (char drive = 'C'; drive <= 'J'; ++drive) {
    std::string root = system.driveRoot(drive);
    if (root.empty() || !platform::fileExists(root)) continue;
    inis.search(root, {"Tally*", "tally.ini"});
    inis.search(root, {"Tally*", "*", "tally.ini"});
    inis.search(root, {"Program Files", "Tally*", "tally.ini"});
    inis.search(root, {"*", "Tally*", "tally.ini"});
  }
  return inis.take();
}

namespace {

// A tally.ini as read, and the add-on's path as that file spells it.
struct ReadIni {
  std::string bytes;
  IniText ini;
  std::string addon;
};

Res<ReadIni> readIni(const std::string& iniPath, const std::string& addonPath) {
  auto read = platform::readFile(iniPath);
  if (!read.ok()) return read.error();
  auto ini = IniText::read(read.value(), iniPath);
  if (!ini.ok()) return ini.error();
  auto addon = ini.value().spell(addonPath);
  if (!addon.ok()) return errorf("the add-on's path cannot be written in " + iniPath + "'s code page");
  return ReadIni{std::move(read.value()), std::move(ini.value()), std::move(addon.value())};
}

std::string backupPath(const std::string& iniPath) { return iniPath + ".hisabot.bak"; }

bool listedIn(const std::vector<std::string>& paths, const std::string& path) {
  return std::any_of(paths.begin(), paths.end(), [&](const std::string& p) { return equalFoldAscii(p, path); });
}

// The backup holds the file from before the first installation. When the switch was off
// then, the installation turned it on, so the removal turns it off again, unless an add-on
// has been listed since: then the user switched it on for that one.
void restoreSwitchFromBackup(IniLines& lines, const std::string& iniPath, const std::string& addonPath) {
  auto before = readIni(backupPath(iniPath), addonPath);
  if (!before.ok()) return;
  IniLines old(before.value().ini.text, before.value().addon);
  IniAddons was{old.switchValue(), old.otherAddons()};
  if (was.userTdlOn()) return;
  for (const std::string& addon : lines.otherAddons()) {
    if (!listedIn(was.others, addon)) return;
  }
  lines.restoreSwitch(was.userTdl);
}

}  // namespace

Err patchIni(const std::string& iniPath, const std::string& addonPath, bool add) {
  auto read = readIni(iniPath, addonPath);
  if (!read.ok()) return read.error();
  IniLines lines(read.value().ini.text, read.value().addon);
  if (add) {
    lines.add();
  } else {
    lines.remove();
    restoreSwitchFromBackup(lines, iniPath, addonPath);
  }
  std::string result = read.value().ini.bytes(lines.text());
  std::string backup = backupPath(iniPath);
  if (result != read.value().bytes) {
    // A removal learns from the backup how the switch stood, so no addition goes without one.
    bool newBackup = add && !platform::fileExists(backup);
    if (newBackup) {
      if (Err e = platform::writeFile(backup, read.value().bytes)) return e;
    }
    if (Err e = platform::writeFile(iniPath, result)) {
      if (newBackup) (void)platform::removeFile(backup);  // a backup of an edit that never happened would mislead
      return e;
    }
  }
  return add ? Err{} : platform::removeFile(backup);
}

bool iniHasTDL(const std::string& iniPath, const std::string& addonPath) {
  auto read = readIni(iniPath, addonPath);
  return read.ok() && lowerAscii(read.value().ini.text).find(lowerAscii(read.value().addon)) != std::string::npos;
}

bool IniAddons::userTdlOn() const { return userTdl && equalFoldAscii(*userTdl, "Yes"); }

IniAddons readIniAddons(const std::string& iniPath, const std::string& addonPath) {
  auto read = readIni(iniPath, addonPath);
  if (!read.ok()) return {};
  IniLines lines(read.value().ini.text, read.value().addon);
  return {lines.switchValue(), lines.otherAddons()};
}

namespace {

constexpr int kElevatedTests = 40;
constexpr std::chrono::milliseconds kElevatedInterval{250};

std::string elevatedParams(const char* mode, const std::string& iniPath, const std::string& addonPath) {
  return std::string(mode) + " \"" + iniPath + "\" \"" + addonPath + "\"";
}

// Waits until the file's mention of the add-on is `wanted`, testing up to 40 times 250 ms apart.
bool awaitElevatedEdit(platform::System& system, const std::string& iniPath, const std::string& addonPath, bool wanted) {
  for (int i = 0; i < kElevatedTests; ++i) {
    if (iniHasTDL(iniPath, addonPath) == wanted) return true;
    system.pause(kElevatedInterval);
  }
  return iniHasTDL(iniPath, addonPath) == wanted;
}

// The edit as the user; when the file is still not as wanted, the same edit by an elevated
// copy of `exe`. The error names the user's failure and what became of the elevated one.
Err editIni(platform::System& system, const char* mode, const std::string& iniPath, const std::string& addonPath,
            const std::string& exe) {
  bool add = std::string_view(mode) == "--patch-ini";
  Err asUser = patchIni(iniPath, addonPath, add);
  if (iniHasTDL(iniPath, addonPath) == add) return asUser;
  std::string why = asUser ? asUser.msg : std::string(add ? "the add-on's line did not stay" : "the add-on is still named");
  if (exe.empty()) return errorf(why);
  if (!system.shellExecute("runas", exe, elevatedParams(mode, iniPath, addonPath))) {
    return errorf(why + "; the edit with administrator rights was refused or did not start");
  }
  if (!awaitElevatedEdit(system, iniPath, addonPath, add)) {
    return errorf(why + "; the edit with administrator rights did not succeed within 10 seconds");
  }
  return {};
}

}  // namespace

Err addAddonToIni(platform::System& system, const std::string& iniPath, const std::string& addonPath,
                  const std::string& exe) {
  return editIni(system, "--patch-ini", iniPath, addonPath, exe);
}

Err removeAddonFromIni(platform::System& system, const std::string& iniPath, const std::string& addonPath,
                       const std::string& exe) {
  if (!iniHasTDL(iniPath, addonPath)) return {};
  return editIni(system, "--unpatch-ini", iniPath, addonPath, exe);
}

}  // namespace hisabot::installer
