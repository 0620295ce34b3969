// TallyPrime's tally.ini files: finding them, and adding or removing the add-on's "TDL=" line.
#pragma once

#include <string>
#include <vector>

#include "base/err.h"

namespace hisabot::installer {

// The tally.ini of every Tally folder found (program-files folders first, then
// drives C to J), one per folder, only where tally.exe stands beside it.
std::vector<std::string> findTallyInis();

// Adds (add = true) the add-on as a "TDL=<path>" line under "User TDL=Yes", or
// removes it, also from an older install's numbered "User TDL0 = <path>" line.
// Every other byte stays as it was: encoding, line breaks, the blanks around '='.
// The first addition keeps a ".hisabot.bak" copy. Writes nothing when the text does not change.
Err patchIni(const std::string& iniPath, const std::string& addonPath, bool add);

// Whether the file mentions the add-on's path anywhere, without regard to letter case.
bool iniHasTDL(const std::string& iniPath, const std::string& addonPath);

// Adds the add-on as the current user; when the file still lacks it, repeats the
// edit through an elevated copy of `exe` and waits up to ten seconds for it.
void addAddonToIni(const std::string& iniPath, const std::string& addonPath, const std::string& exe);
// The same for removing; files that do not mention the add-on are left alone.
void removeAddonFromIni(const std::string& iniPath, const std::string& addonPath, const std::string& exe);

}  // namespace hisabot::installer
