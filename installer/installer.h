// Install and uninstall for the current user, and the elevated tally.ini edit.
#pragma once

#include <string>

void install();
void uninstall();
// Adds (add = true) or removes the add-on's "User TDL" lines in one tally.ini.
void patchIni(const std::string& iniPath, const std::string& addonPath, bool add);
