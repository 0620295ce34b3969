// The hisabot executable: fixes appDir, then runs the mode the first argument names.
#include <stdexcept>

#include "ask/endpoints.h"
#include "ask/envelopes.h"
#include "bridge/app_dir.h"
#include "bridge/bridge.h"
#include "installer/installer.h"
#include "platform/platform.h"

namespace {

// A route whose handler is not part of this build answers with its own failure reply.
[[noreturn]] std::string notBuilt(const std::string&, const Query&) {
  throw std::runtime_error("this endpoint is not available in this build");
}

std::string planFailure(const std::string& message) { return planXML("ERR", message, "", "", {}); }
std::string setFailure(const std::string& message) { return resultXML("ERR", message, "N"); }

Routes bridgeRoutes() {
  Routes routes;
  routes.xml = {
      {"/plan", "plan", handlePlan, planFailure},
      {"/run", "run", handleRun, errResult},
      {"/data", "data", handleData, errResult},
      {"/rows", "", [](const std::string&, const Query&) { return rowsXML(); }, errResult},
      {"/setkey", "setkey", notBuilt, setFailure},
      {"/models", "", notBuilt, errResult},
      {"/setmodel", "", notBuilt, setFailure},
  };
  return routes;
}

}  // namespace

int main(int argc, char** argv) {
  setAppDir(resolveAppDir());
  dispatch(platform::commandLineArgs(argc, argv), Modes{
                                                      .bridge = [] { runBridge(bridgeRoutes()); },
                                                      .install = install,
                                                      .uninstall = uninstall,
                                                      .patchIni = patchIni,
                                                  });
  return 0;
}
