// Bridge start-up and mode dispatch.
#include "bridge/bridge.h"

#include "platform/platform.h"
#include "intake/snapshot.h"
#include "runtime/services.h"

namespace hisabot::bridge {

int runBridge(runtime::Services& services, Routes routes) {
  // Until the port is ours, another bridge may be running and writing this log.
  services.log().open(services.appPath("log.txt"), false);
  services.config().load();
  intake::limitSqliteHeap();
  runtime::Config config = services.config().get();
  BridgeServer server(services, std::move(routes));
  Err stopped = server.bind(kBridgePort);
  if (!stopped) {
    services.log().open(services.appPath("log.txt"), true);
    services.log().line("Hisabot bridge started: http://localhost:" + std::to_string(kBridgePort) + " (provider=" + config.Provider + ")");
    stopped = server.listen();
  }
  services.log().line("server stopped: " + stopped.msg);
  return kExitFailed;
}

std::string_view usageText() {
  return "Usage: Hisabot.exe [--install [--quiet]]\n"
         "       Hisabot.exe --uninstall [--quiet]\n"
         "       Hisabot.exe --run\n"
         "       Hisabot.exe --patch-ini TALLY.INI ADDON.TDL\n"
         "       Hisabot.exe --unpatch-ini TALLY.INI ADDON.TDL\n"
         "       Hisabot.exe --help\n"
         "Without arguments Hisabot installs with dialogs; --quiet shows none and writes Hisabot-setup.log.\n"
         "Exit status: 0 done, 1 failed or cancelled, 2 bad arguments,\n"
         "3 done in part (installed without the add-on in TallyPrime, say): the report names what is left to do.\n";
}

namespace {

// The forms that take "--quiet" as their only further argument.
int runDialogMode(const std::vector<std::string>& args, const std::function<int(bool)>& mode,
                  const std::function<void(std::string_view)>& print) {
  if (args.size() == 2) return mode(false);
  if (args.size() == 3 && args[2] == "--quiet") return mode(true);
  print(usageText());
  return kExitUsage;
}

int runPatchIni(const std::vector<std::string>& args, const Modes& modes,
                const std::function<void(std::string_view)>& print) {
  bool add = args[1] == "--patch-ini";
  if (Err e = modes.patchIni(args[2], args[3], add)) {
    print(std::string(add ? "could not add " : "could not remove ") + args[3] + (add ? " to " : " from ") + args[2] +
          ": " + e.msg + "\n");
    return kExitFailed;
  }
  return kExitOk;
}

}  // namespace

int dispatch(const std::vector<std::string>& args, const Modes& modes) {
  auto print = modes.print ? modes.print : [](std::string_view text) { platform::writeConsole(text); };
  std::string mode = args.size() > 1 ? args[1] : "";
  if (args.size() <= 1) return modes.install(false);
  if (mode == "--install") return runDialogMode(args, modes.install, print);
  if (mode == "--uninstall") return runDialogMode(args, modes.uninstall, print);
  if (mode == "--run" && args.size() == 2) return modes.bridge();
  if ((mode == "--patch-ini" || mode == "--unpatch-ini") && args.size() == 4) return runPatchIni(args, modes, print);
  print(usageText());
  return mode == "--help" && args.size() == 2 ? kExitOk : kExitUsage;
}

}  // namespace hisabot::bridge
