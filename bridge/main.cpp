// The hisabot executable: builds the services on the app folder, then runs the mode the arguments name.
#include "bridge/bridge.h"
#include "bridge/routes.h"
#include "installer/installer.h"
#include "platform/platform.h"
#include "platform/system.h"
#include "runtime/app_dir.h"
#include "runtime/services.h"

int main(int argc, char** argv) {
  using namespace hisabot;
  runtime::Services services({.appDir = runtime::resolveAppDir(),
                              .secretDir = platform::defaultSecretDir(),
                              .proxies = platform::proxiesFromEnvironment()});
  std::unique_ptr<platform::System> system = platform::nativeSystem();
  return bridge::dispatch(platform::commandLineArgs(argc, argv),
                          bridge::Modes{
                              .bridge = [&] { return bridge::runBridge(services, bridge::bridgeRoutes(services)); },
                              .install = [&](bool quiet) { return installer::install(services, *system, quiet); },
                              .uninstall = [&](bool quiet) { return installer::uninstall(services, *system, quiet); },
                              .patchIni = installer::patchIni,
                          });
}
