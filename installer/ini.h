// TallyPrime's tally.ini files: finding them, and adding or removing the add-on's "TDL=" line.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/err.h"
#include "platform/system.h"

namespace hisabot::installer {

// The tally.ini of every Tally folder found (program-files folders first, then
// drives C to J), one per folder, only where the file tally.exe stands beside it.
std::vector<std::string> findTallyInis(platform::System& system);

// Adds (add = true) the add-on as a "TDL=<path>" line under "User TDL=Yes", or
// removes it, also from an older install's numbered "User TDL0 = <path>" line.
// Every other byte stays as it was: encoding (UTF-16LE with or without its mark
// included), line breaks, the blanks around '='. A form that cannot be written back
// as it came is refused. The first addition keeps a ".hisabot.bak" copy, and fails
// without it; a removal sets "User TDL" back as that copy had it when the addition
// turned it on, then deletes the copy. Writes nothing when the text does not change.
Err patchIni(const std::string& iniPath, const std::string& addonPath, bool add);

// Whether the file mentions the add-on's path anywhere, without regard to letter case.
bool iniHasTDL(const std::string& iniPath, const std::string& addonPath);

// The "User TDL" switch and the add-ons of a tally.ini besides this one.
struct IniAddons {
  std::optional<std::string> userTdl{};  // the last switch line's value; none without one
  std::vector<std::string> others{};
  bool userTdlOn() const;
};
// Empty when the file cannot be read.
IniAddons readIniAddons(const std::string& iniPath, const std::string& addonPath);

// Adds the add-on as the current user; when the file still lacks it, repeats the
// edit through an elevated copy of `exe` (none when it is empty) and waits up to
// ten seconds for it. The error tells why the file is left without the add-on.
Err addAddonToIni(platform::System& system, const std::string& iniPath, const std::string& addonPath,
                  const std::string& exe);
// The same for removing; files that do not mention the add-on are left alone.
Err removeAddonFromIni(platform::System& system, const std::string& iniPath, const std::string& addonPath,
                       const std::string& exe);

}  // namespace hisabot::installer
