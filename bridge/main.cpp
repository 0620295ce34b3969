// The hisabot executable: fixes appDir, then runs the mode the first argument names.
#include "ask/endpoints.h"
#include "ask/envelopes.h"
#include "bridge/app_dir.h"
#include "bridge/bridge.h"
#include "installer/installer.h"
#include "platform/platform.h"
#include "settings/page.h"
#include "settings/tally_settings.h"
#include "settings/web_api.h"

namespace {

std::string planFailure(const std::string& message) { return planXML("ERR", message, "", "", {}); }
std::string setFailure(const std::string& message) { return resultXML("ERR", message, "N"); }

Routes bridgeRoutes() {
  Routes routes;
  routes.xml = {
      {"/plan", "plan", handlePlan, planFailure},
      {"/run", "run", handleRun, errResult},
      {"/data", "data", handleData, errResult},
      {"/rows", "", [](const std::string&, const Query&) { return rowsXML(); }, errResult},
      {"/setkey", "setkey", handleSetKey, setFailure},
      {"/models", "", [](const std::string&, const Query&) { return modelsXML(); }, errResult},
      {"/setmodel", "", handleSetModel, setFailure},
  };
  routes.api = {{"/api/state", apiState}, {"/api/save", apiSave}};
  routes.page = [] { return std::string(settingsPage()); };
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
