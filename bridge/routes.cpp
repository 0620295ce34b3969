// The bridge's route table, shared by the executable and the in-process test bridge.
#include "bridge/routes.h"

#include "ask/endpoints.h"
#include "ask/envelopes.h"
#include "settings/page.h"
#include "settings/tally_settings.h"
#include "settings/web_api.h"

namespace {

std::string planFailure(const std::string& message) { return planXML("ERR", message, "", "", {}); }
std::string setFailure(const std::string& message) { return resultXML("ERR", message, "N"); }

}  // namespace

Routes bridgeRoutes() {
  Routes routes;
  routes.xml = {
      {"/plan", "plan", handlePlan, planFailure, nullptr, true},
      {"/run", "run", handleRun, errResult, runSink, true},
      {"/data", "data", handleData, errResult, dataSink, true},
      {"/rows", "", [](const std::string&, const Query&) { return rowsXML(); }, errResult},
      {"/setkey", "setkey", handleSetKey, setFailure, nullptr, true},
      {"/models", "", [](const std::string&, const Query&) { return modelsXML(); }, errResult},
      {"/setmodel", "", handleSetModel, setFailure, nullptr, true},
  };
  routes.api = {{"/api/state", apiState}, {"/api/save", apiSave}};
  routes.page = [] { return std::string(settingsPage()); };
  return routes;
}
