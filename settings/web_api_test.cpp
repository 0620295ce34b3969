// The settings page's JSON API and the embedded page.
#include "settings/web_api.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "planner/client.h"
#include "planner/ready_reports.h"
#include "platform/platform.h"
#include "runtime/services.h"
#include "settings/openai_script_test.h"
#include "settings/page.h"
#include "testing/testutil.h"

namespace hisabot::settings {

namespace {

// Only method, path, query and body are set; the other request members keep their defaults.
HttpRequest saveRequest(const std::string& body, const std::string& query = "") {
  HttpRequest request;
  request.method = "POST";
  request.path = "/api/save";
  request.query = parseQuery(query);
  request.body = body;
  return request;
}

// Every hosted provider is a closed loopback port: no test goes online.
class WebApiTest : public ::testing::Test {
 protected:
  // Reads config.json back through decodeConfig, so assertions see what reached the disk, not only
  // memory.
  runtime::Config savedConfig() {
    return runtime::decodeConfig(platform::readFile(dir.file("config.json")).value(), services.secrets(), services.log());
  }
  // Asserts status 200 for every save, refusals included, then returns the parsed body.
  ojson saveReply(const std::string& body, const std::string& query = "") {
    HttpReply reply = apiSave(services, saveRequest(body, query));
    EXPECT_EQ(reply.status, 200);
    return parseJson(reply.body);
  }
  ojson state() { return parseJson(apiState(services, HttpRequest{}).body); }
  // Returns JSON null when no provider has that ID.
  ojson providerView(const std::string& id) {
    ojson all = state();
    for (const ojson& p : all["providers"]) {
      if (p["ID"] == id) return p;
    }
    return nullptr;
  }

  TempAppDir dir;
  // The hosted origin points at a closed loopback port, and keys are protected under the temporary
  // directory.
  runtime::Services services{{.appDir = dir.path(), .hostedOrigin = "http://127.0.0.1:1", .secretDir = dir.file("keys")}};
};

// The cases sit on each side of the 8- and 20-byte thresholds in mask().
TEST(Mask, KeepsFourBytesAtEachEndOfLongKeysOnly) {
  struct Case {
    std::string key, masked;
  } cases[] = {
      {"", ""},
      {"abc", "***"},
      {"12345678", "********"},
      {"123456789", "********6789"},
      {"gsk_abcdwxyz", "********wxyz"},
      {"gsk_abcdefghijklmno", "********lmno"},
      {"gsk_abcdefghijklmnop", "gsk_********mnop"},
  };
  for (const Case& c : cases) EXPECT_EQ(mask(c.key), c.masked) << c.key;
}

TEST(WriteJson, EscapesMarkupAndEndsWithALineFeed) {
  HttpReply reply = writeJSON(ojson{{"msg", "<b>&</b>"}, {"ok", true}});
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.contentType, "application/json; charset=utf-8");
  EXPECT_EQ(reply.body, "{\"msg\":\"\\u003cb\\u003e\\u0026\\u003c/b\\u003e\",\"ok\":true}\n");
}

TEST(DecodeSaveReq, BadBodiesGiveTheDecodersMessage) {
  // 5 MiB of key is well past kMaxSaveBytes, so the cut body ends inside a string.
  std::string huge = R"({"provider":"groq","key":")" + std::string(5 << 20, 'k') + R"("})";
  struct Case {
    std::string body, error;
  } cases[] = {
      {"", "the request is empty"},
      {" \n\t", "the request is empty"},
      {"not json", "parse error at line 1, column 2: syntax error while parsing value - invalid literal"},
      {huge, "parse error at line 1, column 1048577: syntax error while parsing value - invalid string: missing closing quote"},
      {"[1]", "the request is an array where an object was expected"},
      {R"({"provider":7})", "\"provider\" is a number where a string was expected"},
      {R"({"key":["x"]})", "\"key\" is an array where a string was expected"},
      {R"({"fallback":"yes"})", "\"fallback\" is a string where a yes/no value was expected"},
      {R"({"provider":"groq"} {})", "parse error at line 1, column 21: syntax error while parsing value - unexpected '{'; expected end of input"},
  };
  for (const Case& c : cases) {
    Res<saveReq> got = decodeSaveReq(c.body);
    EXPECT_EQ(got.error().msg, c.error) << c.body.substr(0, 40);
  }
}

TEST(DecodeSaveReq, MembersMatchInAnyCaseAndKeyAbsenceIsKept) {
  // Member names match in any case, and an unknown member ("extra") is ignored.
  Res<saveReq> got = decodeSaveReq(R"({"PROVIDER":"groq","Model":"m","Custom_URL":"u","FallBack":true,"extra":1})");
  ASSERT_TRUE(got.ok()) << got.error().msg;
  EXPECT_EQ(got.value().Provider, "groq");
  EXPECT_EQ(got.value().Model, "m");
  EXPECT_EQ(got.value().CustomURL, "u");
  EXPECT_TRUE(got.value().Fallback);
  EXPECT_FALSE(got.value().Key.has_value());
  EXPECT_FALSE(decodeSaveReq(R"({"key":null})").value().Key.has_value());
  // An empty string is still a present key, unlike null.
  EXPECT_EQ(decodeSaveReq(R"({"key":""})").value().Key, std::optional<std::string>(""));
  EXPECT_FALSE(decodeSaveReq("{}").value().Fallback);
}

TEST_F(WebApiTest, BadBodiesAreRefusedWithoutTouchingTheSettings) {
  services.config().update([](runtime::Config& c) { c.Provider = "groq"; });
  // Covers an empty body, broken JSON, a provider in the wrong case and a 10 KiB provider name;
  // none of them may change the settings.
  for (const std::string& body : std::vector<std::string>{"", "{", R"({"provider":"Groq"})", R"({"provider":")" + std::string(10 * 1024, 'p') + "\"}"}) {
    ojson reply = saveReply(body);
    EXPECT_EQ(reply["ok"], false) << body.substr(0, 40);
    EXPECT_TRUE(reply["msg"].is_string());
    EXPECT_FALSE(reply.contains("models"));
  }
  // The exact reply shows no "models" member on a refusal.
  EXPECT_EQ(saveReply(R"({"provider":"Groq"})"), (ojson{{"msg", "unknown provider"}, {"ok", false}}));
  EXPECT_EQ(services.config().get().Provider, "groq");
  // No config.json is created, because nothing was written.
  EXPECT_FALSE(std::filesystem::exists(dir.file("config.json")));
}

TEST_F(WebApiTest, StateListsEveryProviderWithMaskedKeysInMemberOrder) {
  services.config().update([](runtime::Config& c) {
    c.Provider = "groq";
    c.Keys["groq"] = "gsk_abcdefghwxyz";
    c.Keys["openai"] = "sk-short";
    c.Models["groq"] = "llama-3.3-70b";
    c.CustomURL = "http://example.test/v1";
    c.Fallback = false;
  });
  HttpReply reply = apiState(services, HttpRequest{});
  EXPECT_EQ(reply.contentType, "application/json; charset=utf-8");
  ojson s = parseJson(reply.body);
  std::vector<std::string> members;
  for (auto it = s.begin(); it != s.end(); ++it) members.push_back(it.key());
  EXPECT_EQ(members, (std::vector<std::string>{"brand", "custom_url", "examples", "fallback", "provider", "providers", "tdl"}));
  EXPECT_EQ(s["provider"], "groq");
  EXPECT_EQ(s["custom_url"], "http://example.test/v1");
  EXPECT_EQ(s["fallback"], false);
  EXPECT_EQ(s["tdl"], dir.file("Hisabot.tdl"));
  EXPECT_EQ(s["examples"].size(), planner::readyReports().size());
  EXPECT_EQ(s["examples"][0], planner::readyReports()[0].Title);
  ASSERT_EQ(s["providers"].size(), planner::providers().size());

  // Index 1 depends on the order of planner::providers().
  const ojson& groq = s["providers"][1];
  std::vector<std::string> pvMembers;
  for (auto it = groq.begin(); it != groq.end(); ++it) pvMembers.push_back(it.key());
  EXPECT_EQ(pvMembers, (std::vector<std::string>{"ID", "Name", "KeyURL", "Note", "KeyMask", "Model", "NoKey", "HasKey",
                                                 "KeyLost"}));
  EXPECT_EQ(groq["ID"], "groq");
  EXPECT_EQ(groq["KeyMask"], "********wxyz");  // a key shorter than 20 shows only its last four
  EXPECT_EQ(groq["Model"], "llama-3.3-70b");
  EXPECT_EQ(groq["HasKey"], true);
  // "sk-short" has exactly 8 bytes, so it masks to stars only.
  EXPECT_EQ(providerView("openai")["KeyMask"], "********");
  EXPECT_EQ(providerView("gemini")["HasKey"], false);
  // The unmasked key appears nowhere in the body.
  EXPECT_EQ(reply.body.find("gsk_abcdefghwxyz"), std::string::npos);
}

TEST_F(WebApiTest, SaveStoresTrimmedValuesAndTheKeyOnlyWhenSent) {
  ojson plain = {{"msg", "Saved."}, {"ok", true}};
  EXPECT_EQ(saveReply(R"({"provider":"groq","key":" gsk_first_key \n","model":" m1 ","custom_url":"x","fallback":true})"), plain);
  runtime::Config saved = savedConfig();
  EXPECT_EQ(saved.Keys["groq"], "gsk_first_key");
  EXPECT_EQ(saved.Models["groq"], "m1");
  // Only the custom provider takes an address.
  EXPECT_EQ(saved.CustomURL, "");  // only the custom provider takes an address
  EXPECT_TRUE(saved.Fallback);

  EXPECT_EQ(saveReply(R"({"provider":"groq","model":""})"), plain);
  // The second save sent no key, so the first one is kept.
  EXPECT_EQ(savedConfig().Keys["groq"], "gsk_first_key");
  EXPECT_FALSE(savedConfig().Fallback);  // a missing member switches fallback off

  EXPECT_EQ(saveReply(R"({"provider":"groq","key":""})"), plain);
  EXPECT_EQ(providerView("groq")["HasKey"], false);

  // The trailing space is trimmed from the address, as " m1 " was from the model.
  EXPECT_EQ(saveReply(R"({"provider":"custom","custom_url":"http://127.0.0.1:9/v1/ "})"), plain);
  EXPECT_EQ(savedConfig().CustomURL, "http://127.0.0.1:9/v1/");
  EXPECT_EQ(savedConfig().Provider, "custom");
}

TEST_F(WebApiTest, HostileValuesRoundTripThroughConfigAndState) {
  // The backslashes are JSON escapes inside the request, so the stored key holds real line breaks
  // and control bytes.
  std::string key = "line1\\nline2\\r\\u0001\\u001f\\\"<>&";
  std::string model = "<script>alert(1)</script>";
  EXPECT_EQ(saveReply(R"({"provider":"openai","key":")" + key + R"(","model":")" + model + "\"}")["ok"], true);
  runtime::Config saved = savedConfig();
  // What reached the disk decodes to exactly the configuration in memory.
  EXPECT_EQ(saved, services.config().get());
  EXPECT_EQ(saved.Keys["openai"], "line1\nline2\r\x01\x1f\"<>&");
  EXPECT_EQ(saved.Models["openai"], model);
  std::string body = apiState(services, HttpRequest{}).body;
  // The model's <script> text goes out escaped, so the body contains no '<'.
  EXPECT_EQ(body.find('<'), std::string::npos);
  EXPECT_EQ(providerView("openai")["Model"], model);

  planner::FakeProvider fake;
  serveOpenAI(fake, "/v1", {"m"});
  // The key holds a CR LF followed by a header line; the fake server must never see that header.
  std::string custom = R"({"provider":"custom","custom_url":")" + fake.origin() + R"(/v1","key":"k\r\nX-Injected: 1"})";
  (void)saveReply(custom, "then=models");
  for (const planner::FakeProvider::Request& r : fake.requests()) EXPECT_EQ(r.header("x-injected"), "") << r.path;
}

TEST_F(WebApiTest, AWriteFailureIsReportedAndTheSettingsStayInMemory) {
  // A directory where config.json belongs makes the write fail.
  std::filesystem::create_directory(dir.file("config.json"));
  ojson reply = saveReply(R"({"provider":"mistral","key":"k"})");
  EXPECT_EQ(reply["ok"], false);
  EXPECT_NE(reply["msg"].get<std::string>(), "");
  // The new provider and key stay in memory despite the failed write.
  EXPECT_EQ(services.config().get().Provider, "mistral");
  EXPECT_EQ(services.config().get().Keys["mistral"], "k");
}

TEST_F(WebApiTest, TestAndModelsRunAfterTheSave) {
  EXPECT_EQ(saveReply(R"({"provider":"builtin"})", "then=test"),
            (ojson{{"msg", "Saved. Nothing to test: the ready-made reports will work in Tally."}, {"ok", true}}));

  planner::FakeProvider fake;
  serveOpenAI(fake, "/v1", {"whisper-1", "zeta-chat", "alpha-chat"});
  // The trailing "//" is stored as sent and still reaches the fake server's /v1 routes.
  std::string custom = R"({"provider":"custom","custom_url":")" + fake.origin() + R"(/v1//"})";
  // The expected reply leaves whisper-1 out and lists the rest in name order.
  EXPECT_EQ(saveReply(custom, "then=models"),
            (ojson{{"models", {"alpha-chat", "zeta-chat"}}, {"msg", "2 models found."}, {"ok", true}}));
  // The test passes with alpha-chat, the first name in that order.
  EXPECT_EQ(saveReply(custom, "then=test"),
            (ojson{{"msg", "Test passed. Model: alpha-chat. You can now use AI Assistant in Tally."}, {"ok", true}}));
  EXPECT_EQ(saveReply(custom, "then=Test"), (ojson{{"msg", "Saved."}, {"ok", true}}));

  serveOpenAI(fake, "/v1", {"whisper-1"});
  // When no usable model is left, "models" is null, not an empty array.
  EXPECT_EQ(saveReply(custom, "then=models"), (ojson{{"models", nullptr}, {"msg", "0 models found."}, {"ok", true}}));

  refuseOpenAI(fake, "/v1", 401, R"({"error":"bad key"})");
  EXPECT_EQ(saveReply(custom, "then=models"),
            (ojson{{"msg", R"(Could not load models: HTTP 401: {"error":"bad key"})"}, {"ok", false}}));
  EXPECT_EQ(saveReply(custom, "then=test"), (ojson{{"msg", R"(Test failed: HTTP 401: {"error":"bad key"})"}, {"ok", false}}));
  // The address was saved even though the test that followed failed.
  EXPECT_EQ(savedConfig().CustomURL, fake.origin() + "/v1//");  // saved before the failing test
}

TEST(SettingsPage, EmbedsTheFileByteForByte) {
  Res<std::string> file = platform::readFile(std::string(HISABOT_SOURCE_DIR) + "/settings/page.html");
  ASSERT_TRUE(file.ok()) << file.error().msg;
  // settingsPage() must return the source file's exact bytes.
  EXPECT_EQ(settingsPage(), file.value());
}

}  // namespace

}  // namespace hisabot::settings
