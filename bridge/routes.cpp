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

std::string planFailure(const std::string& message) { return ask::planXML("ERR", message, "", "", {}); }
std::string setFailure(const std::string& message) { return ask::resultXML("ERR", message, "N"); }

// An XML handler bound to the bridge's request state.
template <class Handler>
auto withState(const std::shared_ptr<ask::AskState>& state, Handler handler) {
  return [state, handler](const auto&... args) { return handler(*state, args...); };
}

template <class Handler>
auto withServices(runtime::Services& services, Handler handler) {
  return [&services, handler](const auto&... args) { return handler(services, args...); };
}

}  // namespace

// The route table owns the request state: every handler holds a share of it.
Routes bridgeRoutes(runtime::Services& services) {
  auto state = std::make_shared<ask::AskState>(services);
  auto runFailure = withState(state, ask::errResult);
  Routes routes;
  routes.xml = {
      {"/plan", "plan", withState(state, ask::handlePlan), planFailure, nullptr, true, nullptr,
       ask::kMaxPlanBodyBytes},
      {"/run", "run", withState(state, ask::handleRun), runFailure, withState(state, ask::runSink), true},
      {"/data", "data", withState(state, ask::handleData), runFailure, withState(state, ask::dataSink), true},
      {"/rows", "", nullptr, runFailure, nullptr, false, [state] { return ask::rowsXML(*state); }},
      {"/setkey", "setkey", withState(state, settings::handleSetKey), setFailure, nullptr, true},
      {"/models", "", [state](const std::string&, const Query&) { return settings::modelsXML(*state); }, runFailure,
       nullptr, false, nullptr, 0},
      {"/setmodel", "", withServices(services, settings::handleSetModel), setFailure, nullptr, true},
  };
  routes.api = {{"/api/state", withServices(services, settings::apiState), false, 0},
                {"/api/save", withServices(services, settings::apiSave), true, settings::kMaxSaveBytes}};
  routes.page = [] { return std::string(settings::settingsPage()); };
  return routes;
}

}  // namespace hisabot::bridge
