// Fuzz target: patching any tally.ini adds the add-on exactly once, or refuses the file
// and leaves it alone, and removing it then adding it again still leaves it named.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "installer/ini.h"
#include "platform/platform.h"
#include "tests/fuzz/scratch.h"

namespace {

// Names the broken rule when a crash is replayed without -close_fd_mask.
void check(bool ok, const char* rule) {
  if (ok) return;
  std::fprintf(stderr, "broken: %s\n", rule);
  std::abort();
}

// The text with "\r\n" pairs as plain line feeds, in the file's own encoding:
// a UTF-16 file is compared by whole code units, so a byte pair that straddles
// two characters is left alone.
std::string lineFeeds(std::string text) {
  bool utf16 = text.size() >= 2 && text[0] == '\xFF' && text[1] == '\xFE';
  std::string_view pair = utf16 ? std::string_view("\r\0\n\0", 4) : std::string_view("\r\n");
  std::string feed(pair.substr(pair.size() / 2));
  size_t step = utf16 ? 2 : 1;
  std::string out;
  for (size_t at = 0; at < text.size();) {
    if (text.compare(at, pair.size(), pair) == 0) {
      out += feed;
      at += pair.size();
    } else {
      out.append(text, at, step);
      at += step;
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string ini = hisabot::platform::pathJoin(scratchDir(), "tally.ini");
  static const std::string addon = "C:\\Program Files\\Hisabot\\Hisabot.tdl";
  (void)hisabot::platform::removeFile(ini + ".hisabot.bak");
  const std::string input(reinterpret_cast<const char*>(data), size);
  check(hisabot::platform::writeFile(ini, input).ok(), "write");

  if (!hisabot::installer::patchIni(ini, addon, true).ok()) {
    // Only a form that could not be written back as it came is refused, and it stays as it was.
    check(hisabot::platform::readFile(ini).value() == input, "a refused file is left alone");
    check(!hisabot::platform::fileExists(ini + ".hisabot.bak"), "a refused file gets no backup");
    return 0;
  }
  check(hisabot::installer::iniHasTDL(ini, addon), "named after adding");
  std::string added = hisabot::platform::readFile(ini).value();
  check(hisabot::installer::patchIni(ini, addon, true).ok(), "add again");
  // Line breaks may settle on the second pass: a stray "\r" ending the last
  // line of a line-feed file turns into a "\r\n" pair once lines follow it.
  check(lineFeeds(hisabot::platform::readFile(ini).value()) == lineFeeds(added), "a second addition changes nothing");

  check(hisabot::installer::patchIni(ini, addon, false).ok(), "remove");
  check(hisabot::installer::patchIni(ini, addon, true).ok(), "add after removing");
  check(hisabot::installer::iniHasTDL(ini, addon), "named after adding again");
  return 0;
}
