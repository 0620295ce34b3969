// The /setkey, /models and /setmodel handlers as the add-on's AI Settings screens call them.
#include "settings/tally_settings.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ask/envelopes.h"
#include "planner/client.h"
#include "platform/platform.h"
#include "runtime/services.h"
#include "settings/openai_script_test.h"
#include "settings/web_api.h"
#include "testing/testutil.h"

namespace hisabot::settings {

namespace {

constexpr const char* kOllamaName = "Ollama (on this computer, offline)";

std::string setBody(const std::string& leaves) { return "<ENVELOPE><SET>" + leaves + "</SET></ENVELOPE>"; }
std::string setKeyBody(const std::string& label, const std::string& key) {
  return setBody("<PROV>" + label + "</PROV><KEY>" + key + "</KEY>");
}
std::string modelBody(const std::string& model) { return setBody("<MODEL>" + model + "</MODEL>"); }
std::string reply(const std::string& status, const std::string& message, const std::string& next = "N") {
  return ask::resultXML(status, message, next);
}

std::string modelsReply(const std::vector<std::string>& names) {
  std::string out = "<ENVELOPE>";
  for (const std::string& name : names) out += "<MODEL><NAME>" + ask::esc(name) + "</NAME></MODEL>";
  return out + "</ENVELOPE>";
}

// Every provider's host is a closed loopback port unless a test puts a fake there: no test goes online.
class TallySettingsTest : public ::testing::Test {
 protected:
  void SetUp() override { services.log().open(dir.file("log.txt")); }
  std::string log() { return platform::readFile(dir.file("log.txt")).value(); }
  runtime::Config savedConfig() {
    return runtime::decodeConfig(platform::readFile(dir.file("config.json")).value(), services.secrets(), services.log());
  }
  std::string savedModel(runtime::Services& of, const std::string& id) {
    runtime::Config config = of.config().get();
    auto it = config.Models.find(id);
    return it == config.Models.end() ? "(none)" : it->second;
  }

  TempAppDir dir;
  runtime::Services services{{.appDir = dir.path(), .hostedOrigin = "http://127.0.0.1:1", .secretDir = dir.file("keys")}};
  ask::AskState state{services};
};

TEST_F(TallySettingsTest, UnknownLabelNamesTheBodySizeAndTagsButNeverItsText) {
  struct Case {
    std::string body, query, tags;
  } cases[] = {
      {"", "", "none"},
      {"hello\nworld", "", "none"},
      {"sk-secret-raw", "", "none"},
      {setKeyBody("xyz", "sk-secret-1234"), "", "PROV,KEY"},
      {setKeyBody(std::string(10 * 1024, 'x'), "k"), "", "PROV,KEY"},
      {"", "p=Custom+thing", "none"},
  };
  for (const Case& c : cases) {
    std::string summary = "received " + std::to_string(c.body.size()) + " bytes; tags: " + c.tags;
    std::string got = handleSetKey(state, c.body, parseQuery(c.query));
    EXPECT_EQ(got, reply("ERR", "The provider name did not reach the bridge (" + summary + ").")) << c.body;
  }
  EXPECT_EQ(services.config().get().Provider, "builtin");
  EXPECT_EQ(log().find("sk-secret"), std::string::npos);
}

TEST_F(TallySettingsTest, ReadyMadeChoiceIsSavedWithoutAnyNetworkRequest) {
  std::string got = handleSetKey(state, setKeyBody("Ready-made reports only", ""), {});
  EXPECT_EQ(got, reply("OK", "Saved. Choose a report from the Ready-made Reports or GST Reports menu."));
  EXPECT_EQ(savedConfig().Provider, "builtin");
  EXPECT_NE(log().find("> Settings: provider=builtin\n"), std::string::npos);
  EXPECT_EQ(modelsXML(state), modelsReply({"Auto - recommended model"}));
}

TEST_F(TallySettingsTest, FailedWritesAndUnprotectedKeysAreRefusedAlikeByEveryEndpoint) {
  auto apiSaveMsg = [](runtime::Services& to, const std::string& body) {
    HttpRequest request;
    request.method = "POST";
    request.path = "/api/save";
    request.body = body;
    ojson reply = parseJson(apiSave(to, request).body);
    return reply["ok"] == false ? reply["msg"].get<std::string>() : "ok";
  };
  ASSERT_TRUE(platform::writeFile(dir.file("plain"), "a file, not a folder").ok());
  {
    // config.json cannot be written below a file
    runtime::Services unwritable{{.appDir = dir.file("plain/hisabot"), .hostedOrigin = "http://127.0.0.1:1"}};
    unwritable.log().open(dir.file("log.txt"), false);
    ask::AskState unwritableState{unwritable};
    const std::string notSaved = "The settings could not be saved (";
    std::string setKey = handleSetKey(unwritableState, setKeyBody("Ready-made reports only", ""), {});
    EXPECT_NE(setKey.find("<STATUS>ERR</STATUS><MSG>" + ask::esc(notSaved)), std::string::npos) << setKey;
    std::string setModel = handleSetModel(unwritable, modelBody("m1"), {});
    EXPECT_NE(setModel.find("<STATUS>ERR</STATUS><MSG>" + ask::esc(notSaved)), std::string::npos) << setModel;
    EXPECT_EQ(apiSaveMsg(unwritable, R"({"provider":"groq","model":"m"})").rfind(notSaved, 0), 0u);
  }
  EXPECT_NE(log().find("  ! config.json not saved: "), std::string::npos);

  // A key the system cannot protect is refused, never kept in memory only or dropped.
  runtime::Services unsealable{
      {.appDir = dir.path(), .hostedOrigin = "http://127.0.0.1:1", .secretDir = dir.file("plain/keys")}};
  ask::AskState unsealableState{unsealable};
  const std::string refused = "The key was not saved: it could not be protected on this computer (";
  std::string got = handleSetKey(unsealableState, setKeyBody("Groq", "gsk_unprotected"), {});
  std::string web = apiSaveMsg(unsealable, R"({"provider":"mistral","key":"mk_unprotected"})");
  EXPECT_NE(got.find("<STATUS>ERR</STATUS><MSG>" + ask::esc(refused)), std::string::npos) << got;
  EXPECT_EQ(web.rfind(refused, 0), 0u) << web;
  EXPECT_EQ(unsealable.config().get().Keys.count("groq") + unsealable.config().get().Keys.count("mistral"), 0u);
}

TEST_F(TallySettingsTest, EmptyKeyKeepsTheSavedOneAndIsRefusedWhenNoneIsSaved) {
  EXPECT_EQ(handleSetKey(state, setKeyBody("Groq", ""), {}),
            reply("ERR", "The API key is empty. Open AI Settings again and enter the key."));
  EXPECT_EQ(services.config().get().Provider, "groq");

  services.config().update([](runtime::Config& c) { c.Keys["groq"] = "gsk_saved"; });
  std::string got = handleSetKey(state, setKeyBody("Groq", ""), {});
  EXPECT_NE(got.find("Could not connect to Groq. Check the API key and the internet connection. ("), std::string::npos)
      << got;
  EXPECT_EQ(services.config().get().Keys["groq"], "gsk_saved");
}

TEST_F(TallySettingsTest, QueryValuesStandInForAnEmptyBodyAndTheKeyIsTrimmedAndNeverLogged) {
  std::string got = handleSetKey(state, "", parseQuery("p=Google%20Gemini&k=%20AIza-key-with-blanks%20"));
  EXPECT_NE(got.find("Could not connect to Google Gemini."), std::string::npos) << got;
  runtime::Config saved = savedConfig();
  EXPECT_EQ(saved.Provider, "gemini");
  EXPECT_EQ(saved.Keys["gemini"], "AIza-key-with-blanks");
  EXPECT_EQ(log().find("AIza"), std::string::npos);

  // The body counts first; the query is only a stand-in for an empty body.
  (void)handleSetKey(state, setKeyBody("Mistral", "from-body"), parseQuery("p=Groq&k=from-query"));
  EXPECT_EQ(services.config().get().Provider, "mistral");
  EXPECT_EQ(services.config().get().Keys["mistral"], "from-body");
}

TEST_F(TallySettingsTest, HostileLabelsAndKeysLeaveConfigLogAndRepliesIntact) {
  std::string label(10 * 1024, 'x');
  label.replace(5000, 4, "groq");
  std::string key = "line1\nline2\rtab\there\x01\x1f\"\\<>&";
  (void)handleSetKey(state, "", Query{{"p", {label}}, {"k", {key}}});
  runtime::Config saved = savedConfig();
  EXPECT_EQ(saved.Provider, "groq");
  EXPECT_EQ(saved.Keys["groq"], key);
  EXPECT_EQ(saved, services.config().get());
  std::string lines = log();
  EXPECT_EQ(lines.find("line1"), std::string::npos);
  EXPECT_NE(lines.find("> Settings: provider=groq\n"), std::string::npos);

  (void)handleSetModel(services, modelBody("&lt;b onclick=&quot;x&quot;&gt;m&lt;/b&gt;"), {});
  EXPECT_EQ(savedConfig().Models["groq"], "<b onclick=\"x\">m</b>");
}

TEST_F(TallySettingsTest, ModelChoiceMeaningAutoIsStoredEmptyUnderTheCurrentProvider) {
  struct Case {
    std::string body, query, stored;
  } cases[] = {
      {modelBody("Auto - recommended model (llama-3.3-70b)"), "", ""},
      {modelBody("AUTOMATIC"), "", ""},
      {modelBody("llama-3.3-70b"), "", "llama-3.3-70b"},
      {modelBody("aut"), "", "aut"},
      {"", "m=+qwen-32b+", "qwen-32b"},
      {"", "m=Auto", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(handleSetModel(services, c.body, parseQuery(c.query)), reply("OK", "Saved.")) << c.body << c.query;
    EXPECT_EQ(savedModel(services, "builtin"), c.stored) << c.body << c.query;
  }
}

// Keys sealed under a secret.key this computer no longer has: both screens ask for them again, and
// a key entered or deleted replaces the unreadable one for good.
TEST_F(TallySettingsTest, AKeyThatCannotBeReadMustBeEnteredAgain) {
  const std::string unreadable = "protected:v1:" + std::string(48, 'A');
  ASSERT_TRUE(platform::writeFile(dir.file("config.json"), R"({"provider":"groq","keys":{"groq":")" + unreadable +
                                                               R"(","mistral":")" + unreadable + R"("}})")
                  .ok());
  services.config().load();
  auto keyLost = [&](const std::string& id) {
    const ojson view = parseJson(apiState(services, HttpRequest{}).body);
    for (const ojson& p : view["providers"]) {
      if (p["ID"] == id) return p["KeyLost"] == true && p["HasKey"] == false;
    }
    return false;
  };
  EXPECT_EQ(handleSetKey(state, setKeyBody("Groq", ""), {}),
            reply("ERR", "The saved API key of Groq cannot be read on this computer. Open AI Settings again and enter the key."));
  EXPECT_TRUE(keyLost("groq"));
  EXPECT_TRUE(keyLost("mistral"));
  EXPECT_FALSE(keyLost("gemini"));

  HttpRequest deleteKey{.method = "POST", .path = "/api/save", .headers = {}, .query = {}, .body = R"({"provider":"mistral","key":""})"};
  EXPECT_EQ(parseJson(apiSave(services, deleteKey).body)["ok"], true);
  EXPECT_FALSE(keyLost("mistral"));
  services.config().load();  // as after a restart
  EXPECT_FALSE(keyLost("mistral"));
  EXPECT_TRUE(keyLost("groq"));  // kept as it was until a key is entered
  EXPECT_NE(platform::readFile(dir.file("config.json")).value().find(unreadable), std::string::npos);
}

TEST_F(TallySettingsTest, ModelsAfterARestartOffersOnlyAuto) {
  EXPECT_EQ(modelsXML(state), "<ENVELOPE><MODEL><NAME>Auto - recommended model</NAME></MODEL></ENVELOPE>");
}

// The add-on's whole AI Settings walk, with a fake in place of Groq's host.
TEST_F(TallySettingsTest, GroqWalkThroughKeyModelsAndModel) {
  std::vector<std::string> models = {"whisper-large-v3", "llama-3.3-70b-versatile"};
  for (int i = 0; i < 100; ++i) models.push_back("m" + std::string(i < 10 ? "0" : "") + std::to_string(i));
  planner::FakeProvider groq;
  serveOpenAI(groq, "/openai/v1", models);
  runtime::Services services{{.appDir = dir.path(), .hostedOrigin = groq.origin(), .secretDir = dir.file("keys")}};
  ask::AskState state{services};

  EXPECT_EQ(handleSetKey(state, setKeyBody("Groq", "  gsk_valid  "), {}), reply("OK", "The key is valid.", "Y"));
  EXPECT_EQ(groq.requests().back().header("authorization"), "Bearer gsk_valid");
  std::vector<std::string> offered = {"Auto - recommended model (llama-3.3-70b-versatile)", "llama-3.3-70b-versatile"};
  for (int i = 0; i < 60; ++i) offered.push_back(models[i + 2]);
  EXPECT_EQ(modelsXML(state), modelsReply(offered));

  EXPECT_EQ(handleSetModel(services, modelBody(offered[0]), {}),
            reply("OK", "Connected!  AI: Groq  |  Model: llama-3.3-70b-versatile   You can now use 'Ask AI'."));
  EXPECT_EQ(savedModel(services, "groq"), "");
  EXPECT_EQ(handleSetModel(services, modelBody("m42"), {}),
            reply("OK", "Connected!  AI: Groq  |  Model: m42   You can now use 'Ask AI'."));
  EXPECT_EQ(savedModel(services, "groq"), "m42");

  refuseOpenAI(groq, "/openai/v1", 401, "  {\"error\":\"invalid key\"}  ");
  EXPECT_EQ(handleSetModel(services, modelBody("m43"), {}),
            reply("ERR", "The model was saved, but the test failed: HTTP 401: {\"error\":\"invalid key\"}  Please try another model."));
  EXPECT_EQ(savedModel(services, "groq"), "m43");
  EXPECT_EQ(handleSetKey(state, setKeyBody("Groq", "gsk_wrong"), {}),
            reply("ERR", "Could not connect to Groq. Check the API key and the internet connection. (HTTP 401: "
                         "{\"error\":\"invalid key\"})"));
  EXPECT_EQ(savedConfig().Keys["groq"], "gsk_wrong");  // saved all the same

  serveOpenAI(groq, "/openai/v1", {"whisper-1", "nomic-embed-text"});
  EXPECT_EQ(handleSetKey(state, setKeyBody("Groq", ""), {}), reply("ERR", "No models were found for Groq."));
  EXPECT_EQ(modelsXML(state), modelsReply(offered));  // only a successful /setkey replaces the list
}

TEST_F(TallySettingsTest, OllamaNeedsNoKeyAndSendsNone) {
  planner::FakeProvider ollama;
  serveOpenAI(ollama, "/v1", {"qwen2.5:7b", "llama3.2"});
  runtime::Services services{{.appDir = dir.path(), .hostedOrigin = ollama.origin()}};
  ask::AskState state{services};
  EXPECT_EQ(handleSetKey(state, setKeyBody("Ollama", ""), {}), reply("OK", "The key is valid.", "Y"));
  for (const planner::FakeProvider::Request& r : ollama.requests()) EXPECT_EQ(r.header("authorization"), "") << r.path;
  EXPECT_EQ(modelsXML(state), modelsReply({"Auto - recommended model (qwen2.5:7b)", "qwen2.5:7b", "llama3.2"}));
  EXPECT_EQ(handleSetModel(services, modelBody("llama3.2"), {}),
            reply("OK", std::string("Connected!  AI: ") + kOllamaName + "  |  Model: llama3.2   You can now use 'Ask AI'."));
}

}  // namespace

}  // namespace hisabot::settings
