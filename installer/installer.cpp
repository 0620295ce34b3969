// Installer modes; they do nothing until the installer is built.
#include "installer/installer.h"

void install() {}
void uninstall() {}
void patchIni(const std::string&, const std::string&, bool) {}
