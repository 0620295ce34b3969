// The hisabot executable: fixes appDir, then runs the mode the arguments name.
#include "bridge/bridge.h"
#include "bridge/routes.h"
#include "installer/installer.h"
#include "platform/platform.h"
#include "runtime/app_dir.h"

int main(int argc, char** argv) {
  hisabot::runtime::setAppDir(hisabot::runtime::resolveAppDir());
  return hisabot::bridge::dispatch(hisabot::platform::commandLineArgs(argc, argv), hisabot::bridge::Modes{
                                                      .bridge = [] { return hisabot::bridge::runBridge(hisabot::bridge::bridgeRoutes()); },
                                                      .install = hisabot::installer::install,
                                                      .uninstall = hisabot::installer::uninstall,
                                                      .patchIni = hisabot::installer::patchIni,
                                                  });
}
