// Bridge start-up and mode dispatch.
#include "bridge/bridge.h"

#include "intake/snapshot.h"
#include "runtime/app_dir.h"
#include "runtime/config.h"
#include "runtime/log.h"

namespace hisabot::bridge {

void runBridge(Routes routes) {
  // Until the port is ours, another bridge may be running and writing this log.
  runtime::openLog(runtime::appPath("log.txt"), false);
  runtime::loadConfig();
  intake::limitSqliteHeap();
  runtime::Config config = runtime::getConfig();
  BridgeServer server(std::move(routes));
  Err stopped = server.bind(kBridgePort);
  if (!stopped) runtime::openLog(runtime::appPath("log.txt"), true);
  runtime::logLine("Hisabot bridge started: http://localhost:" + std::to_string(kBridgePort) + " (provider=" + config.Provider + ")");
  if (!stopped) stopped = server.listen();
  runtime::logLine("server stopped: " + stopped.text());
}

int dispatch(const std::vector<std::string>& args, const Modes& modes) {
  std::string mode = args.size() > 1 ? args[1] : "";
  bool quiet = (mode == "--install" || mode == "--uninstall") && args.size() > 2 && args[2] == "--quiet";
  if (mode == "--run") {
    modes.bridge();
    return 0;
  }
  if (mode == "--uninstall") return modes.uninstall(quiet);
  if (mode == "--patch-ini" || mode == "--unpatch-ini") {
    if (args.size() >= 4) modes.patchIni(args[2], args[3], mode == "--patch-ini");
    return 0;
  }
  return modes.install(quiet);
}

}  // namespace hisabot::bridge
