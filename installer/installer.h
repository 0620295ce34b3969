// The installer's modes as the executable dispatches them: install, uninstall and the elevated tally.ini edit.
#pragma once

#include "installer/ini.h"
#include "installer/install_windows.h"
