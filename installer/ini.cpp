// Finding tally.ini files and editing their "User TDL" lines.
#include "installer/ini.h"

#include <re2/re2.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <optional>
#include <set>

#include "bridge/utf8.h"
#include "intake/body.h"
#include "intake/text_util.h"
#include "platform/platform.h"
#include "platform/system.h"

namespace {

// Latin-1 matching takes 8-bit code pages byte for byte; the patterns themselves are ASCII.
RE2::Options latin1() {
  RE2::Options options;
  options.set_encoding(RE2::Options::EncodingLatin1);
  return options;
}

const RE2& numberedLine() {
  static const RE2 re(R"((?i)^\s*User\s*TDL\s*(\d+)\s*=\s*(.*)$)", latin1());
  return re;
}

const RE2& switchLine() {
  static const RE2 re(R"((?i)^\s*User\s*TDL\s*=)", latin1());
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
      for (const std::string& name : names.val) {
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
    if (seen_.count(key) || !platform::fileExists(platform::pathJoin(folder, "tally.exe"))) return;
    seen_.insert(key);
    found_.push_back(ini);
  }

  std::set<std::string> seen_;
  std::vector<std::string> found_;
};

// ---- text forms ----

constexpr std::string_view kUtf16Mark = "\xFF\xFE";

bool isUtf16(std::string_view bytes) { return bytes.substr(0, 2) == kUtf16Mark; }

void appendUtf16LE(std::string& out, char32_t unit) {
  out += static_cast<char>(unit & 0xFF);
  out += static_cast<char>((unit >> 8) & 0xFF);
}

std::string encodeUtf16LE(std::string_view text) {
  std::string out(kUtf16Mark);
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

std::string replaceAll(std::string text, std::string_view from, std::string_view to) {
  for (size_t pos = text.find(from); pos != std::string::npos; pos = text.find(from, pos + to.size())) {
    text.replace(pos, from.size(), to);
  }
  return text;
}

std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t nl = text.find('\n'); nl != std::string::npos; nl = text.find('\n', start)) {
    lines.push_back(text.substr(start, nl - start));
    start = nl + 1;
  }
  lines.push_back(text.substr(start));
  return lines;
}

std::string joinLines(const std::vector<std::string>& lines, std::string_view lineBreak) {
  std::string out;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i) out += lineBreak;
    out += lines[i];
  }
  return out;
}

bool isBlank(std::string_view line) { return trimSpace(line).empty(); }

// Digits beyond int range count as the largest number, so the next one still fits.
int lineNumber(const std::string& digits) {
  long long n = 0;
  for (char c : digits) n = std::min<long long>(n * 10 + (c - '0'), INT_MAX - 1);
  return static_cast<int>(n);
}

// ---- the edit ----

struct Scan {
  std::vector<std::string> out;
  std::optional<int> highest;
  std::optional<size_t> lastNumbered, lastSwitch;
  bool addonSeen = false;
};

Scan scanLines(const std::vector<std::string>& lines, const std::string& addonPath, bool add) {
  Scan s;
  for (const std::string& line : lines) {
    std::string digits, value;
    if (RE2::FullMatch(line, numberedLine(), &digits, &value)) {
      bool isAddon = equalFoldAscii(trimSpace(value), addonPath);
      if (isAddon && !add) continue;
      s.addonSeen = s.addonSeen || isAddon;
      s.highest = std::max(s.highest.value_or(0), lineNumber(digits));
      s.lastNumbered = s.out.size();
    } else if (RE2::PartialMatch(line, switchLine())) {
      s.lastSwitch = s.out.size();
    }
    s.out.push_back(line);
  }
  return s;
}

void insertAddonLine(Scan& s, const std::string& addonPath) {
  if (s.lastSwitch) s.out[*s.lastSwitch] = "User TDL = Yes";
  if (s.addonSeen) return;
  std::string line = "User TDL" + std::to_string(s.highest ? *s.highest + 1 : 0) + " = " + addonPath;
  if (s.lastNumbered || s.lastSwitch) {
    size_t after = s.lastNumbered ? *s.lastNumbered : *s.lastSwitch;
    s.out.insert(s.out.begin() + static_cast<std::ptrdiff_t>(after) + 1, line);
    return;
  }
  while (!s.out.empty() && isBlank(s.out.back())) s.out.pop_back();
  s.out.insert(s.out.end(), {"User TDL = Yes", line, ""});
}

// The text without zero bytes, which makes UTF-16's ASCII characters plain ASCII.
std::string withoutZeros(std::string text) {
  std::erase(text, '\0');
  return text;
}

}  // namespace

std::vector<std::string> findTallyInis() {
  IniCollector inis;
  for (const char* var : {"ProgramFiles", "ProgramFiles(x86)", "ProgramW6432"}) {
    std::string dir = platform::getEnv(var);
    if (dir.empty()) continue;
    inis.search(dir, {"Tally*", "tally.ini"});
    inis.search(dir, {"Tally*", "*", "tally.ini"});
  }
  for (char drive = 'C'; drive <= 'J'; ++drive) {
    std::string root = platform::driveRoot(drive);
    if (root.empty() || !platform::fileExists(root)) continue;
    inis.search(root, {"Tally*", "tally.ini"});
    inis.search(root, {"Tally*", "*", "tally.ini"});
    inis.search(root, {"Program Files", "Tally*", "tally.ini"});
    inis.search(root, {"*", "Tally*", "tally.ini"});
  }
  return inis.take();
}

Err patchIni(const std::string& iniPath, const std::string& addonPath, bool add) {
  auto read = platform::readFile(iniPath);
  if (!read.ok()) return read.err;
  const std::string& bytes = read.val;
  bool utf16 = isUtf16(bytes);
  std::string text = utf16 ? utf16Text(std::string_view(bytes).substr(2), false) : bytes;
  bool feedsOnly = text.find('\n') != std::string::npos && text.find("\r\n") == std::string::npos;

  Scan scan = scanLines(splitLines(replaceAll(text, "\r\n", "\n")), addonPath, add);
  if (add) {
    insertAddonLine(scan, addonPath);
    std::string backup = iniPath + ".hisabot.bak";
    if (!platform::fileExists(backup)) (void)platform::writeFile(backup, bytes);  // a missing backup never stops the edit
  }
  std::string joined = joinLines(scan.out, feedsOnly ? "\n" : "\r\n");
  std::string result = utf16 ? encodeUtf16LE(joined) : joined;
  if (result == bytes) return {};
  return platform::writeFile(iniPath, result);
}

bool iniHasTDL(const std::string& iniPath, const std::string& addonPath) {
  auto read = platform::readFile(iniPath);
  if (!read.ok()) return false;
  std::string path = lowerAscii(addonPath);
  std::string text = lowerAscii(read.val);
  if (text.find(path) != std::string::npos) return true;
  if (withoutZeros(text).find(path) != std::string::npos) return true;
  // A path with characters beyond ASCII is found in a UTF-16 file only once decoded.
  return isUtf16(read.val) && lowerAscii(utf16Text(std::string_view(read.val).substr(2), false)).find(path) !=
                                  std::string::npos;
}

namespace {

constexpr int kElevatedTests = 40;
constexpr std::chrono::milliseconds kElevatedInterval{250};

std::string elevatedParams(const char* mode, const std::string& iniPath, const std::string& addonPath) {
  return std::string(mode) + " \"" + iniPath + "\" \"" + addonPath + "\"";
}

// Waits until the file's mention of the add-on is `wanted`, testing up to 40 times 250 ms apart.
void awaitElevatedEdit(const std::string& iniPath, const std::string& addonPath, bool wanted) {
  for (int i = 0; i < kElevatedTests; ++i) {
    if (iniHasTDL(iniPath, addonPath) == wanted) return;
    platform::pause(kElevatedInterval);
  }
}

}  // namespace

void addAddonToIni(const std::string& iniPath, const std::string& addonPath, const std::string& exe) {
  (void)patchIni(iniPath, addonPath, true);  // a failed edit as the user is retried elevated
  if (iniHasTDL(iniPath, addonPath)) return;
  if (platform::shellExecute("runas", exe, elevatedParams("--patch-ini", iniPath, addonPath))) {
    awaitElevatedEdit(iniPath, addonPath, true);
  }
}

void removeAddonFromIni(const std::string& iniPath, const std::string& addonPath, const std::string& exe) {
  if (!iniHasTDL(iniPath, addonPath)) return;
  (void)patchIni(iniPath, addonPath, false);  // a failed edit as the user is retried elevated
  if (!iniHasTDL(iniPath, addonPath)) return;
  if (platform::shellExecute("runas", exe, elevatedParams("--unpatch-ini", iniPath, addonPath))) {
    awaitElevatedEdit(iniPath, addonPath, false);
  }
}
