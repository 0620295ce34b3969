// Tests of the provider client against the fake provider.
#include "planner/client.h"

#include <gtest/gtest.h>

#include <mutex>
#include <nlohmann/json.hpp>

#include "planner/fake_provider.h"
#include "testing/testutil.h"

namespace hisabot::planner {

namespace {

class ClientTest : public ::testing::Test {
 protected:
  const ProviderInfo& row(const char* id) { return *providerByID(id); }

  FakeProvider fake;
  TempAppDir dir;
  runtime::Services services{{.appDir = dir.path(), .hostedOrigin = fake.origin()}};
};

runtime::Config withKeys(std::map<std::string, std::string> keys) {
  runtime::Config c;
  c.Keys = std::move(keys);
  return c;
}

TEST(ApiError, StatusAndTrimmedBodyCutTo300Bytes) {
  struct Case {
    int status;
    std::string body;
    std::string text;
  };
  for (const Case& c : std::initializer_list<Case>{
           {429, " \n rate limited\t\r\n", "HTTP 429: rate limited"},
           {500, "", "HTTP 500: "},
           {404, std::string(1000, 'a'), "HTTP 404: " + std::string(300, 'a')},
           {401, "  " + std::string(299, 'b') + "cd", "HTTP 401: " + std::string(299, 'b') + "c"},
       }) {
    Err e = apiError(c.status, c.body);
    EXPECT_EQ(e.msg, c.text) << c.body;
    EXPECT_EQ(e.status, c.status);
    EXPECT_TRUE(isApiError(e));
  }
  EXPECT_FALSE(isApiError(errorf("could not connect")));
}

TEST_F(ClientTest, HttpJsonSendsEscapedJsonAndReadsTheReply) {
  fake.on("POST", "/echo", {200, R"({"ok":true})"});
  ojson body = {{"a", "<b> & c"}, {"z", 0}};
  ApiHeaders headers{{{"Anthropic-Version", "2023-06-01"}}, {{"X-Api-Key", "k-1"}}};
  Res<ojson> reply = httpJSON(services, "POST", fake.origin() + "/echo", headers, &body);
  ASSERT_TRUE(reply.ok()) << reply.error().msg;
  EXPECT_EQ(reply.value(), ojson({{"ok", true}}));

  Res<ojson> get = httpJSON(services, "GET", fake.origin() + "/echo", {}, nullptr);
  EXPECT_EQ(get.error().msg, R"(HTTP 404: {"error":"no such route"})");

  auto seen = fake.requests();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].body, R"({"a":"\u003cb\u003e \u0026 c","z":0})");
  EXPECT_EQ(seen[0].header("content-type"), "application/json");
  EXPECT_EQ(seen[0].header("anthropic-version"), "2023-06-01");
  EXPECT_EQ(seen[0].header("x-api-key"), "k-1");
  EXPECT_EQ(seen[1].method, "GET");
  EXPECT_EQ(seen[1].body, "");
  EXPECT_EQ(seen[1].header("content-type"), "application/json");
}

TEST_F(ClientTest, HttpJsonReportsBadRepliesWithTheDecodersMessage) {
  std::string huge = R"({"data":[{"id":")" + std::string(9'000'000, 'm') + R"("}]})";
  fake.on("GET", "/html", {200, "<html><body>Bad gateway</body></html>"});
  fake.on("GET", "/huge", {200, huge});
  fake.on("GET", "/empty", {200, ""});
  struct Case {
    const char* path;
    std::string error;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"/html", "parse error at line 1, column 1: syntax error while parsing value - invalid literal"},
           // Cut after 8 MiB, inside the string; the parser's quote of the token is left out.
           {"/huge", "parse error at line 1, column 8388609: syntax error while parsing value - invalid string: "
                     "missing closing quote"},
           {"/empty", "parse error at line 1, column 1: syntax error while parsing value - unexpected end of input; "
                      "expected '[', '{', or a literal"},
       }) {
    EXPECT_EQ(httpJSON(services, "GET", fake.origin() + c.path, {}, nullptr).error().msg, c.error) << c.path;
  }
}

TEST_F(ClientTest, HttpJsonNamesConnectionAndAddressFailures) {
  std::string closed;
  {
    FakeProvider gone;
    closed = gone.origin();
  }
  Res<ojson> refused = httpJSON(services, "GET", closed + "/models", {}, nullptr);
  EXPECT_EQ(refused.error().msg.rfind("could not connect (check the internet connection): ", 0), 0u) << refused.error().msg;
  EXPECT_GT(refused.error().msg.size(), 52u);
  EXPECT_EQ(refused.error().status, 0);

  fake.on("GET", "/slow", {200, "{}", std::chrono::milliseconds(1500)});
  Res<ojson> late = httpJSON(services, "GET", fake.origin() + "/slow", {}, nullptr, std::chrono::milliseconds(200));
  EXPECT_EQ(late.error().kind, ErrKind::timeout);
  EXPECT_EQ(late.error().msg.rfind("the AI provider did not answer in time: ", 0), 0u) << late.error().msg;

  EXPECT_EQ(httpJSON(services, "GET", "localhost:11434/v1/models", {}, nullptr).error().msg,
            "parse \"localhost:11434/v1/models\": unsupported url scheme");
}

TEST_F(ClientTest, KeysNeverAppearInErrorTexts) {
  fake.on("GET", "/models",
          {401, R"({"error":"invalid key sk-Secret+1/23 for sk-secret+1/23, sk-Secret%2B1%2F23, sk-secret%2b1%2f23, )"
                R"(Bearer sk-Secret+1/23"})"});
  runtime::Config c = withKeys({{"custom", "sk-Secret+1/23"}});
  c.CustomURL = fake.origin();
  Res<std::vector<std::string>> r = listModels(services, c, row("custom"));
  EXPECT_EQ(r.error().msg, R"(HTTP 401: {"error":"invalid key [key] for [key], [key], [key], Bearer [key]"})");
  EXPECT_EQ(fake.requests().at(0).header("authorization"), "Bearer sk-Secret+1/23");
}

TEST_F(ClientTest, ListModelsKeepsSortedChatModels) {
  fake.on("GET", "/openai/v1/models",
          {200, FakeProvider::modelList({"models/gemini-2.5-flash", "models/", "b-model", "text-embedding-3-small",
                                         "whisper-large-v3", "Llama-Guard-4-12B", "gemini-2.0-flash-live-001",
                                         "a-model", "b-model", "", "Z-upper"})});
  Res<std::vector<std::string>> r = listModels(services, withKeys({{"groq", "gk"}}), row("groq"));
  ASSERT_TRUE(r.ok()) << r.error().msg;
  EXPECT_EQ(r.value(), (std::vector<std::string>{"Z-upper", "a-model", "b-model", "b-model", "gemini-2.5-flash"}));
  auto seen = fake.requests().at(0);
  EXPECT_EQ(seen.method, "GET");
  EXPECT_EQ(seen.header("authorization"), "Bearer gk");
}

TEST_F(ClientTest, ListModelsFollowsEachProvidersRules) {
  fake.on("GET", "/api/v1/models",
          {200, FakeProvider::modelList({"openai/gpt-4o", "meta-llama/llama-3.3-70b-instruct:free"})});
  fake.on("GET", "/v1/models", {200, FakeProvider::modelList({"claude-3-5-haiku", "claude-sonnet-4"})});
  EXPECT_EQ(listModels(services, withKeys({{"openrouter", "ok"}}), row("openrouter")).value(),
            std::vector<std::string>{"meta-llama/llama-3.3-70b-instruct:free"});

  EXPECT_EQ(listModels(services, withKeys({{"anthropic", "ak"}}), row("anthropic")).value().size(), 2u);
  auto anthropic = fake.requests().back();
  EXPECT_EQ(anthropic.path, "/v1/models");
  EXPECT_EQ(anthropic.header("x-api-key"), "ak");
  EXPECT_EQ(anthropic.header("anthropic-version"), "2023-06-01");
  EXPECT_EQ(anthropic.header("authorization"), "");

  EXPECT_EQ(listModels(services, runtime::Config{}, row("ollama")).value().size(), 2u);  // Ollama's base ends in /v1 too
  EXPECT_FALSE(fake.requests().back().headers.count("authorization"));

  EXPECT_EQ(listModels(services, runtime::Config{}, row("builtin")).error().msg, "the base URL is empty");
  EXPECT_EQ(listModels(services, runtime::Config{}, row("custom")).error().msg, "the base URL is empty");
}

TEST_F(ClientTest, ListModelsRejectsWrongShapes) {
  fake.on("GET", "/v1/models", {200, R"({"data":"nothing"})"});
  runtime::Config c;
  c.CustomURL = fake.origin() + "/v1//";
  EXPECT_EQ(listModels(services, c, row("custom")).error().msg, "\"data\" is a string where a list was expected");
  fake.on("GET", "/v1/models", {200, R"({"data":[{"id":7}]})"});
  EXPECT_EQ(listModels(services, c, row("custom")).error().msg, "\"id\" is a number where a string was expected");
  fake.on("GET", "/v1/models", {200, R"({"object":"list"})"});
  Res<std::vector<std::string>> none = listModels(services, c, row("custom"));
  EXPECT_OK(none.error());
  EXPECT_TRUE(none.value().empty());
}

TEST_F(ClientTest, PickModelPrefersEarlierFragmentsAndCachesTheChoice) {
  fake.on("GET", "/openai/v1/models",
          {200, FakeProvider::modelList({"llama-3.3-70b-versatile", "openai/gpt-oss-120b", "qwen/qwen3-32b"})});
  runtime::Config c = withKeys({{"groq", "gk"}});
  EXPECT_EQ(pickModel(services, c, row("groq")).value(), "openai/gpt-oss-120b");
  EXPECT_EQ(services.models().get("groq"), "openai/gpt-oss-120b");
  EXPECT_EQ(pickModel(services, c, row("groq")).value(), "openai/gpt-oss-120b");
  EXPECT_EQ(fake.count("GET", "/openai/v1/models"), 1);

  fake.on("GET", "/v1/models", {200, FakeProvider::modelList({"b-model", "a-model"})});
  EXPECT_EQ(pickModel(services, withKeys({{"openai", "ok"}}), row("openai")).value(), "a-model");
}

TEST_F(ClientTest, PickModelReturnsASavedModelWithoutAsking) {
  fake.on("GET", "/v1/models", {200, FakeProvider::modelList({"mistral-small-latest"})});
  struct Case {
    std::string saved;
    std::string chosen;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"  my-model ", "my-model"},
           {"Auto", "Auto"},
           {"auto", "mistral-small-latest"},
           {" ", "mistral-small-latest"},
       }) {
    runtime::Config config = withKeys({{"mistral", "mk"}});
    config.Models["mistral"] = c.saved;
    EXPECT_EQ(pickModel(services, config, row("mistral")).value(), c.chosen) << c.saved;
  }
  EXPECT_EQ(fake.count("GET", "/v1/models"), 1);  // the second automatic choice came from the cache
}

TEST_F(ClientTest, PickModelFailsWithoutAUsableModelAndCachesNothing) {
  fake.on("GET", "/v1/models", {200, FakeProvider::modelList({"text-embedding-3-large"})});
  runtime::Config c = withKeys({{"openai", "ok"}});
  EXPECT_EQ(pickModel(services, c, row("openai")).error().msg, "no model was found for this provider");
  fake.on("GET", "/v1/models", {503, "down"});
  EXPECT_EQ(pickModel(services, c, row("openai")).error().msg, "HTTP 503: down");
  EXPECT_EQ(services.models().get("openai"), "");
}

}  // namespace

}  // namespace hisabot::planner
