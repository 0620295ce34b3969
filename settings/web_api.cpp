// The settings page's JSON API: state, save with an optional test or model listing.
#include "settings/web_api.h"

#include "base/text.h"
#include "platform/platform.h"
#include "planner/client.h"
#include "planner/planner.h"
#include "planner/ready_reports.h"
#include "planner/reply_json.h"
#include "runtime/services.h"

#include <nlohmann/json.hpp>

namespace hisabot::settings {

namespace {

// Sent unchanged as the "brand" member of every /api/state reply.
constexpr std::string_view kBrandLine = "Hisabot - AI Assistant for TallyPrime";

// "key" is the one member whose absence means something: keep the saved key.
Err readOptionalText(const ojson& object, std::string_view name, std::optional<std::string>& out) {
  // A missing member and an explicit null both leave `out` disengaged, so {"key":null} keeps the
  // saved key just as leaving "key" out does.
  const ojson* v = findMember(object, name);
  if (!v || v->is_null()) return {};
  // The optional is engaged before reading, so a present string, even "", counts as sent. The
  // quoted name makes errors read like "\"key\" is an array where a string was expected".
  out.emplace();
  return planner::readTextValue(*v, "\"" + std::string(name) + "\"", *out);
}

// The members are inserted in this order and the reply keeps it, as the state test checks: ID,
// Name, KeyURL, Note, KeyMask, Model, NoKey, HasKey, KeyLost.
ojson pvJSON(const planner::ProviderView& p) {
  return ojson{{"ID", p.ID},           {"Name", p.Name},   {"KeyURL", p.KeyURL}, {"Note", p.Note},
               {"KeyMask", p.KeyMask}, {"Model", p.Model}, {"NoKey", p.NoKey},   {"HasKey", p.HasKey},
               {"KeyLost", p.KeyLost}};
}

// A provider with nothing stored gets "", which viewOf turns into an empty mask and HasKey false.
std::string entry(const std::map<std::string, std::string>& map, const std::string& id) {
  auto it = map.find(id);
  return it == map.end() ? "" : it->second;
}

// The raw key reaches the view only through mask(); HasKey is just whether the stored key is
// non-empty.
planner::ProviderView viewOf(const planner::ProviderInfo& row, const runtime::Config& config) {
  std::string key = entry(config.Keys, row.ID);
  return planner::ProviderView{.ID = row.ID,
                      .Name = row.Name,
                      .KeyURL = row.KeyURL,
                      .Note = row.Note,
                      .NoKey = row.NoKey,
                      .KeyMask = mask(key),
                      .Model = entry(config.Models, row.ID),
                      .HasKey = !key.empty(),
                      .KeyLost = runtime::keyMustBeEnteredAgain(config, row.ID)};
}

// The /api/save reply; its members are written in ascending order of name.
struct saveReply {
  // Left out of the reply when disengaged; loadModels sets it to JSON null when no models were
  // found.
  std::optional<ojson> models;
  std::string msg = "Saved.";
  bool ok = true;

  // Written in the order models, msg, ok, so the reply's member order is fixed.
  ojson json() const {
    ojson out;
    if (models) out["models"] = *models;
    out["msg"] = msg;
    out["ok"] = ok;
    return out;
  }
};

saveReply said(std::string msg, bool ok = true) {
  saveReply reply;
  reply.msg = std::move(msg);
  reply.ok = ok;
  return reply;
}

// "builtin" never reaches the network. Other providers are tested with the configuration just
// saved, and the model name returned goes into the message, e.g. "alpha-chat" when the server
// lists whisper-1, zeta-chat and alpha-chat.
saveReply runTest(runtime::Services& services, const planner::ProviderInfo& row) {
  if (row.ID == "builtin") return said("Saved. Nothing to test: the ready-made reports will work in Tally.");
  Res<std::string> model = planner::testProvider(services, services.config().get(), row);
  if (!model.ok()) return said("Test failed: " + model.error().msg, false);
  return said("Test passed. Model: " + model.value() + ". You can now use AI Assistant in Tally.");
}

saveReply loadModels(runtime::Services& services, const planner::ProviderInfo& row) {
  Res<std::vector<std::string>> models = planner::listModels(services, services.config().get(), row);
  if (!models.ok()) return said("Could not load models: " + models.error().msg, false);
  saveReply reply = said(std::to_string(models.value().size()) + " models found.");
  // An empty list becomes null rather than [], e.g. a server offering only whisper-1 gives "0
  // models found." with "models": null.
  reply.models = models.value().empty() ? ojson(nullptr) : ojson(models.value());
  return reply;
}

}  // namespace

// A short key would be half shown by its two ends: it shows at most its last four bytes.
std::string mask(std::string_view key) {
  // Up to 8 bytes, only the length shows: "abc" gives "***". From 9 to 19 bytes the last four
  // show: "123456789" gives "********6789". From 20 bytes the first four also show:
  // "gsk_abcdefghijklmnop" gives "gsk_********mnop". The run of stars is always 8 there, so a
  // longer key's length stays hidden.
  if (key.size() <= 8) return std::string(key.size(), '*');
  std::string tail(key.substr(key.size() - 4));
  if (key.size() < 20) return "********" + tail;
  return std::string(key.substr(0, 4)) + "********" + tail;
}

// An empty Err means success. On failure the in-memory configuration is left as updated, and only
// the file write is reported.
Err saveSettings(runtime::Services& services) {
  Err written = services.config().save();
  if (!written) return {};
  services.log().line("  ! config.json not saved: " + written.msg);
  return errorf("The settings could not be saved (" + written.msg + "); they hold only until the bridge restarts.");
}

// An empty key clears the stored one and needs no protection. The protected result is dropped
// here, because only whether protect() succeeds is checked.
Err protectableKey(const runtime::Services& services, std::string_view key) {
  if (key.empty()) return {};
  auto sealed = services.secrets().protect(key);
  if (sealed.ok()) return {};
  return errorf("The key was not saved: it could not be protected on this computer (" + sealed.error().msg + ").");
}

// The status is 200 even for refusals; failures are told by "ok": false in the body.
HttpReply writeJSON(const ojson& value) {
  return HttpReply{200, "application/json; charset=utf-8", jsonText(value) + "\n"};
}

Res<saveReq> decodeSaveReq(std::string_view body) {
  // A longer body is cut rather than refused, so it then fails to parse. A 5 MiB key fails at
  // column 1048577 with "missing closing quote".
  body = body.substr(0, kMaxSaveBytes);
  // Whitespace-only bodies get their own message instead of the parser's.
  if (trimSpace(body).empty()) return errorf("the request is empty");
  Res<ojson> parsed = planner::parseStrict(body);
  if (!parsed.ok()) return parsed.error();
  saveReq req;
  // All six reads run before the loop. The first error in list order wins, so a non-object body
  // reports that before any member error.
  for (Err e : {planner::expectObject(parsed.value(), "the request"), planner::readText(parsed.value(), "provider", req.Provider),
                readOptionalText(parsed.value(), "key", req.Key), planner::readText(parsed.value(), "model", req.Model),
                planner::readText(parsed.value(), "custom_url", req.CustomURL), planner::readFlag(parsed.value(), "fallback", req.Fallback)}) {
    if (e) return e;
  }
  return req;
}

// Every refusal happens before the configuration is touched: decoding, an unknown provider and an
// unprotectable key all return first. Only the final file write can fail after the change, and
// then the new settings stay in memory.
Res<const planner::ProviderInfo*> applySave(runtime::Services& services, const HttpRequest& request) {
  Res<saveReq> decoded = decodeSaveReq(request.body);
  if (!decoded.ok()) return decoded.error();
  const saveReq& req = decoded.value();
  // The lookup is by exact ID; "Groq" is refused as unknown while "groq" is accepted.
  const planner::ProviderInfo* row = planner::providerByID(req.Provider);
  if (!row) return errorf("unknown provider");
  if (Err e = protectableKey(services, trimSpace(req.Key.value_or("")))) return e;
  services.config().update([&](runtime::Config& config) {
    config.Provider = row->ID;
    // The key is replaced only when sent; a sent "" clears it, and HasKey turns false.
    if (req.Key) runtime::replaceKey(config, row->ID, std::string(trimSpace(*req.Key)));
    config.Models[row->ID] = std::string(trimSpace(req.Model));
    // Only the custom provider takes an address; for the others custom_url is ignored and the
    // saved one kept.
    if (row->ID == "custom") config.CustomURL = std::string(trimSpace(req.CustomURL));
    // A request without "fallback" decodes as false, so it switches fallback off.
    config.Fallback = req.Fallback;
  });
  // Runs after every accepted save of this provider, whether or not its key or model changed.
  services.models().forget(row->ID);
  if (Err e = saveSettings(services)) return e;
  return row;
}

HttpReply apiState(runtime::Services& services, const HttpRequest&) {
  // One copy of the configuration feeds every member, so the reply reflects a single snapshot.
  runtime::Config config = services.config().get();
  ojson views = ojson::array();
  for (const planner::ProviderInfo& row : planner::providers()) views.push_back(pvJSON(viewOf(row, config)));
  ojson examples = ojson::array();
  for (const planner::ReadyReport& report : planner::readyReports()) examples.push_back(report.Title);
  // Members are listed in name order, and the reply keeps that order, as the state test checks.
  return writeJSON(ojson{{"brand", kBrandLine},
                         {"custom_url", config.CustomURL},
                         {"examples", examples},
                         {"fallback", config.Fallback},
                         {"provider", config.Provider},
                         {"providers", views},
                         {"tdl", services.appPath("Hisabot.tdl")}});
}

HttpReply apiSave(runtime::Services& services, const HttpRequest& request) {
  Res<const planner::ProviderInfo*> saved = applySave(services, request);
  // A failed save skips the test and the model listing; its error text becomes msg.
  if (!saved.ok()) return writeJSON(said(saved.error().msg, false).json());
  // Matched case-sensitively: "then=Test" gets the plain "Saved." reply.
  std::string then = queryValue(request.query, "then");
  if (then == "test") return writeJSON(runTest(services, *saved.value()).json());
  if (then == "models") return writeJSON(loadModels(services, *saved.value()).json());
  return writeJSON(saveReply{}.json());
}

}  // namespace hisabot::settings
