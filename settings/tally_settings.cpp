// The Tally-side settings endpoints: provider and key, the model list, the model.
#include "settings/tally_settings.h"

#include <map>

#include "ask/envelopes.h"
#include "ask/state.h"
#include "base/text.h"
#include "intake/body.h"
#include "intake/datasets.h"
#include "planner/client.h"
#include "planner/planner.h"
#include "planner/providers.h"
#include "runtime/services.h"
#include "settings/web_api.h"

namespace hisabot::settings {

namespace {

constexpr size_t kMaxOtherModels = 60;
constexpr std::string_view kAutoEntry = "Auto - recommended model";

using Fields = std::map<std::string, std::string, std::less<>>;

// Tag to value; a later leaf replaces an earlier one with the same tag.
Fields fieldsOf(const std::vector<intake::leaf>& leafs) {
  Fields fields;
  for (const intake::leaf& l : leafs) fields[l.tag] = l.text;
  return fields;
}

// The body's value for a tag, or when that is empty the query's first value.
std::string bodyOrQuery(const Fields& fields, std::string_view tag, const Query& query, const std::string& key,
                        bool trimQuery) {
  auto it = fields.find(tag);
  if (it != fields.end() && !it->second.empty()) return it->second;
  std::string value = queryValue(query, key);
  return trimQuery ? std::string(trimSpace(value)) : value;
}

// The Auto entry, the chosen model, then at most 60 other models in list order.
std::vector<std::string> choicesFor(const std::string& chosen, const std::vector<std::string>& models) {
  std::vector<std::string> choices = {std::string(kAutoEntry) + " (" + chosen + ")", chosen};
  for (const std::string& model : models) {
    if (choices.size() == 2 + kMaxOtherModels) break;
    if (model != chosen) choices.push_back(model);
  }
  return choices;
}

std::string setReply(std::string_view status, std::string_view message, std::string_view next = "N") {
  return ask::resultXML(status, message, next);
}

// Lists the models with the saved key and prepares the state's modelChoices.
std::string checkKey(ask::AskState& state, const planner::ProviderInfo& row) {
  runtime::Config snapshot = state.services.config().get();
  if (!row.NoKey && runtime::keyMustBeEnteredAgain(snapshot, row.ID)) {
    return setReply("ERR", "The saved API key of " + row.Name +
                               " cannot be read on this computer. Open AI Settings again and enter the key.");
  }
  if (!row.NoKey && runtime::apiKeyOf(snapshot, row.ID).empty()) {
    return setReply("ERR", "The API key is empty. Open AI Settings again and enter the key.");
  }
  Res<std::vector<std::string>> models = planner::listModels(state.services, snapshot, row);
  if (!models.ok()) {
    return setReply("ERR", "Could not connect to " + row.Name + ". Check the API key and the internet connection. (" +
                               models.error().msg + ")");
  }
  if (models.value().empty()) return setReply("ERR", "No models were found for " + row.Name + ".");
  Res<std::string> chosen = planner::pickModel(state.services, snapshot, row);  // its error only leaves the choice empty
  std::vector<std::string> choices = choicesFor(chosen.value(), models.value());
  MutexLock lock(state.mutex);
  state.modelChoices = std::move(choices);
  return setReply("OK", "The key is valid.", "Y");
}

bool meansAuto(const std::string& choice) { return lowerAscii(choice).rfind("auto", 0) == 0; }

}  // namespace

std::string handleSetKey(ask::AskState& state, const std::string& body, const Query& query) {
  Fields fields = fieldsOf(intake::leaves(body));
  std::string label = bodyOrQuery(fields, intake::requestTag("PROV"), query, "p", false);
  std::string key(trimSpace(bodyOrQuery(fields, intake::requestTag("KEY"), query, "k", false)));
  const planner::ProviderInfo* row = planner::providerFromLabel(label);
  if (!row) return setReply("ERR", "The provider name did not reach the bridge (" + intake::diag(body, intake::Excerpt::leaveOut) + ").");  // the body may hold a key
  runtime::Services& services = state.services;
  if (Err e = protectableKey(services, key)) return setReply("ERR", e.msg);
  services.config().update([&](runtime::Config& config) {
    config.Provider = row->ID;
    if (!key.empty()) runtime::replaceKey(config, row->ID, key);
  });
  services.models().forget(row->ID);
  services.log().line("> Settings: provider=" + row->ID);
  if (Err e = saveSettings(services)) return setReply("ERR", e.msg);

  if (row->ID == "builtin") return setReply("OK", "Saved. Choose a report from the Ready-made Reports or GST Reports menu.");
  return checkKey(state, *row);
}

std::string modelsXML(ask::AskState& state) {
  std::vector<std::string> choices;
  {
    MutexLock lock(state.mutex);
    choices = state.modelChoices;
  }
  if (choices.empty()) choices.push_back(std::string(kAutoEntry));
  std::string out = "<ENVELOPE>";
  for (const std::string& choice : choices) out += ask::xmlObj("MODEL", {{"NAME", choice}});
  return out + "</ENVELOPE>";
}

std::string handleSetModel(runtime::Services& services, const std::string& body, const Query& query) {
  std::string choice = bodyOrQuery(fieldsOf(intake::leaves(body)), intake::requestTag("MODEL"), query, "m", true);
  if (meansAuto(choice)) choice.clear();

  std::string provider;
  services.config().update([&](runtime::Config& config) {
    config.Models[config.Provider] = choice;
    provider = config.Provider;
  });
  if (Err e = saveSettings(services)) return setReply("ERR", e.msg);

  const planner::ProviderInfo* row = planner::providerByID(provider);
  if (!row || row->ID == "builtin") return setReply("OK", "Saved.");
  Res<std::string> tested = planner::testProvider(services, services.config().get(), *row);
  if (!tested.ok()) {
    return setReply("ERR", "The model was saved, but the test failed: " + tested.error().msg + "  Please try another model.");
  }
  return setReply("OK", "Connected!  AI: " + row->Name + "  |  Model: " + tested.value() + "   You can now use 'Ask AI'.");
}

}  // namespace hisabot::settings
