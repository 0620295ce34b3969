// The bridge's route table, shared by the executable and the in-process test bridge.
#include "bridge/routes.h"

#include <memory>

#include "ask/endpoints.h"
#include "ask/envelopes.h"
#include "ask/state.h"
#include "settings/page.h"
#include "settings/tally_settings.h"
#include "settings/web_api.h"

namespace hisabot::bridge {

namespace {

std::string planFailure(const std::string& message) { return planXML("ERR", message, "", "", {}); }
std::string setFailure(const std::string& message) { return resultXML("ERR", message, "N"); }

// An XML handler bound to the bridge's request state.
template <class Handler>
auto withState(const std::shared_ptr<AskState>& state, Handler handler) {
  return [state, handler](const auto&... args) { return handler(*state, args...); };
}

}  // namespace

// The route table owns the request state: every handler holds a share of it.
Routes bridgeRoutes() {
  auto state = std::make_shared<AskState>();
  auto runFailure = withState(state, errResult);
  Routes routes;
  routes.xml = {
      {"/plan", "plan", withState(state, handlePlan), planFailure, nullptr, true},
      {"/run", "run", withState(state, handleRun), runFailure, withState(state, runSink), true},
      {"/data", "data", withState(state, handleData), runFailure, withState(state, dataSink), true},
      {"/rows", "", [state](const std::string&, const Query&) { return rowsXML(*state); }, runFailure},
      {"/setkey", "setkey", withState(state, handleSetKey), setFailure, nullptr, true},
      {"/models", "", [state](const std::string&, const Query&) { return modelsXML(*state); }, runFailure},
      {"/setmodel", "", handleSetModel, setFailure, nullptr, true},
  };
  routes.api = {{"/api/state", apiState}, {"/api/save", apiSave}};
  routes.page = [] { return std::string(settingsPage()); };
  return routes;
}

}  // namespace hisabot::bridge
