// Tests of the planner call, the fallback order and the plan extraction.
#include "planner/planner.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "planner/client.h"
#include "planner/fake_provider.h"
#include "platform/platform.h"
#include "testing/testutil.h"

namespace hisabot::planner {

namespace {

constexpr const char* kPlan = R"({"need":["ledgers"],"sql":"SELECT 1","title":"T"})";

class PlannerTest : public ::testing::Test {
 protected:
  void SetUp() override { services.log().open(dir.file("log.txt")); }

  // Sets the configuration that callAI reads.
  void configure(runtime::Services& to, const std::string& provider, std::map<std::string, std::string> keys,
                 bool fallback = true) {
    to.config().update([&](runtime::Config& c) {
      c = runtime::Config{};
      c.Provider = provider;
      c.Keys = std::move(keys);
      c.Fallback = fallback;
      for (const ProviderInfo& row : providers()) c.Models[row.ID] = row.ID + "-model";  // no model lists needed
    });
  }
  std::vector<std::string> problemLines() {
    std::vector<std::string> lines;
    std::string log = platform::readFile(dir.file("log.txt")).value();
    for (size_t start = 0, end; (end = log.find('\n', start)) != std::string::npos; start = end + 1) {
      std::string line = log.substr(start, end - start);
      size_t mark = line.find("  ! ");
      if (mark != std::string::npos) lines.push_back(line.substr(mark));
    }
    return lines;
  }
  const ProviderInfo& row(const char* id) { return *providerByID(id); }
  std::vector<std::string> paths() {
    std::vector<std::string> out;
    for (const auto& r : fake.requests()) out.push_back(r.method + " " + r.path);
    return out;
  }

  TempAppDir dir;
  FakeProvider fake;
  runtime::Services services{{.appDir = dir.path(), .hostedOrigin = fake.origin()}};
};

const std::vector<ChatMsg> kHi = {{"user", "hi"}};

TEST(PlannerPrompt, EmbeddedBytesAreTheResourceFile) {
  auto file = platform::readFile(std::string(HISABOT_SOURCE_DIR) + "/planner/prompt.txt");
  ASSERT_TRUE(file.ok()) << file.error().msg;
  EXPECT_EQ(plannerPrompt(), file.value());
  EXPECT_EQ(std::count(file.value().begin(), file.value().end(), '\n'), 61);
  EXPECT_EQ(file.value().back(), '\n');
  EXPECT_EQ(demoCommand.size(), 125u);
  EXPECT_EQ(std::count(demoCommand.begin(), demoCommand.end(), '\n'), 4);
}

TEST_F(PlannerTest, OpenAiFamilyRequestAndReply) {
  fake.on("POST", "/v1/chat/completions", {200, FakeProvider::chatReply("the plan")});
  runtime::Config c;
  c.CustomURL = fake.origin() + "/v1///";
  c.Models["custom"] = "m<1>";
  Res<std::string> r = callProvider(services, c, row("custom"), "sys & co", {{"user", "hi"}, {"assistant", "{}"}});
  ASSERT_TRUE(r.ok()) << r.error().msg;
  EXPECT_EQ(r.value(), "the plan");
  auto seen = fake.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].path, "/v1/chat/completions");
  EXPECT_EQ(seen[0].body,
            R"({"messages":[{"role":"system","content":"sys \u0026 co"},{"role":"user","content":"hi"},)"
            R"({"role":"assistant","content":"{}"}],"model":"m\u003c1\u003e","temperature":0})");
  EXPECT_FALSE(seen[0].headers.count("authorization"));  // custom may go without a key
}

TEST_F(PlannerTest, AnthropicFamilyRequestAndJoinedTextBlocks) {
  fake.on("POST", "/v1/messages",
          {200, FakeProvider::messagesReply({{"text", "Hello "}, {"tool_use", "skip"}, {"text", "world"}})});
  runtime::Config c;
  c.Keys["anthropic"] = "ak-1";
  c.Models["anthropic"] = "claude-x";
  Res<std::string> r = callProvider(services, c, row("anthropic"), "sys", kHi);
  ASSERT_TRUE(r.ok()) << r.error().msg;
  EXPECT_EQ(r.value(), "Hello world");
  auto seen = fake.requests().at(0);
  EXPECT_EQ(seen.body, R"({"max_tokens":1500,"messages":[{"role":"user","content":"hi"}],"model":"claude-x","system":"sys"})");
  EXPECT_EQ(seen.header("x-api-key"), "ak-1");
  EXPECT_EQ(seen.header("anthropic-version"), "2023-06-01");
  EXPECT_EQ(seen.header("content-type"), "application/json");
  EXPECT_FALSE(seen.headers.count("authorization"));

  fake.on("POST", "/v1/messages", {200, R"({"content":[]})"});
  EXPECT_OK(callProvider(services, c, row("anthropic"), "sys", kHi).error());
}

TEST_F(PlannerTest, ChatReplyShapes) {
  struct Case {
    std::string body;
    std::string text;
    std::string error;
  };
  runtime::Config c;
  c.CustomURL = fake.origin();
  c.Models["custom"] = "m";
  for (const Case& k : std::initializer_list<Case>{
           {R"({"choices":[{"message":{"content":"a"}},{"message":{"content":"b"}}]})", "a", ""},
           {R"({"choices":[{"message":{"content":""}}]})", "", ""},
           {R"({"choices":[{"message":null}]})", "", ""},
           {R"({"choices":[]})", "", "the AI returned an empty answer"},
           {R"({"id":"x"})", "", "the AI returned an empty answer"},
           {R"({"choices":[{"message":{"content":5}}]})", "", "\"content\" is a number where a string was expected"},
           {R"([1])", "", "the reply is an array where an object was expected"},
       }) {
    fake.on("POST", "/chat/completions", {200, k.body});
    Res<std::string> r = callProvider(services, c, row("custom"), "s", kHi);
    EXPECT_EQ(r.error().msg, k.error) << k.body;
    if (r.ok()) {
      EXPECT_EQ(r.value(), k.text) << k.body;
    }
  }
}

TEST_F(PlannerTest, MissingKeyIsReportedBeforeAnyRequest) {
  EXPECT_EQ(callProvider(services, runtime::Config{}, row("mistral"), "s", kHi).error().msg, "the API key is missing");
  EXPECT_EQ(callProvider(services, runtime::Config{}, row("anthropic"), "s", kHi).error().msg, "the API key is missing");
  EXPECT_TRUE(fake.requests().empty());
}

TEST_F(PlannerTest, OpenAiFamilyDropsTheCachedModelOn400And404Only) {
  fake.on("GET", "/openai/v1/models", {200, FakeProvider::modelList({"llama-3.3-70b-versatile"})});
  runtime::Config c;
  c.Keys["groq"] = "gk";
  struct Case {
    int status;
    int listsAfter;
  };
  int lists = 0;
  for (const Case& k : std::initializer_list<Case>{{404, 2}, {400, 2}, {429, 1}, {500, 1}}) {
    fake.on("POST", "/openai/v1/chat/completions", {k.status, "nope"});
    Res<std::string> r = callProvider(services, c, row("groq"), "s", kHi);
    EXPECT_EQ(r.error().msg, "HTTP " + std::to_string(k.status) + ": nope");
    EXPECT_EQ(r.error().status, k.status);
    (void)callProvider(services, c, row("groq"), "s", kHi);
    lists += k.listsAfter;
    EXPECT_EQ(fake.count("GET", "/openai/v1/models"), lists) << k.status;
    services.models().forget("groq");
  }
}

TEST_F(PlannerTest, ConcurrentCallsShareTheModelCache) {
  fake.on("GET", "/openai/v1/models", {200, FakeProvider::modelList({"llama-3.3-70b-versatile"})});
  fake.on("POST", "/openai/v1/chat/completions", {404, "gone"});  // every failure drops the cached choice
  runtime::Config c;
  c.Keys["groq"] = "gk";
  std::vector<std::thread> threads;
  std::atomic<int> expected{0};
  for (int t = 0; t < 6; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 5; ++i) expected += callProvider(services, c, row("groq"), "s", kHi).error().msg == "HTTP 404: gone";
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(expected, 30);
}

TEST_F(PlannerTest, AnthropicFailureKeepsTheCachedModel) {
  fake.on("GET", "/v1/models", {200, FakeProvider::modelList({"claude-3-5-haiku"})});
  fake.on("POST", "/v1/messages", {404, "no such model"});
  runtime::Config c;
  c.Keys["anthropic"] = "ak";
  EXPECT_EQ(callProvider(services, c, row("anthropic"), "s", kHi).error().msg, "HTTP 404: no such model");
  (void)callProvider(services, c, row("anthropic"), "s", kHi);
  EXPECT_EQ(fake.count("GET", "/v1/models"), 1);
}

TEST_F(PlannerTest, FallbackTriesKeyedProvidersInTableOrder) {
  configure(services, "groq", {{"groq", "gk"}, {"anthropic", "ak"}, {"gemini", "mk"}});
  fake.on("POST", "/openai/v1/chat/completions", {429, "slow down"});
  fake.on("POST", "/v1beta/openai/chat/completions", {200, FakeProvider::chatReply("from gemini")});
  Res<AiReply> r = callAI(services, "s", kHi);
  ASSERT_TRUE(r.ok()) << r.error().msg;
  EXPECT_EQ(r.value().text, "from gemini");
  EXPECT_EQ(r.value().via, "Google Gemini");
  EXPECT_EQ(paths(), (std::vector<std::string>{"POST /openai/v1/chat/completions", "POST /v1beta/openai/chat/completions"}));
  EXPECT_EQ(problemLines(), std::vector<std::string>{"  ! Groq: HTTP 429: slow down"});
}

TEST_F(PlannerTest, WhenEveryProviderFailsTheFirstErrorIsReturned) {
  configure(services, "groq", {{"groq", "gk"}, {"anthropic", "ak"}, {"gemini", "mk"}, {"ollama", "x"}, {"custom", "y"}});
  fake.on("POST", "/openai/v1/chat/completions", {429, "slow down"});
  fake.on("POST", "/v1beta/openai/chat/completions", {500, "oops"});
  fake.on("POST", "/v1/messages", {401, "bad key ak"});
  Res<AiReply> r = callAI(services, "s", kHi);
  EXPECT_EQ(r.error().msg, "Groq: HTTP 429: slow down");
  EXPECT_EQ(paths(), (std::vector<std::string>{"POST /openai/v1/chat/completions",
                                               "POST /v1beta/openai/chat/completions", "POST /v1/messages"}));
  EXPECT_EQ(problemLines(), (std::vector<std::string>{"  ! Groq: HTTP 429: slow down",
                                                      "  ! Google Gemini: HTTP 500: oops",
                                                      "  ! Claude (Anthropic): HTTP 401: bad key [key]"}));
}

TEST_F(PlannerTest, CandidateRules) {
  struct Case {
    std::string provider;
    std::map<std::string, std::string> keys;
    bool fallback;
    std::string error;                // empty: success
    std::vector<std::string> paths;   // requests made
  };
  for (const Case& k : std::initializer_list<Case>{
           {"ollama", {}, false, "", {"POST /v1/chat/completions"}},
           {"builtin", {{"openai", "ok"}}, true, "", {"POST /v1/chat/completions"}},
           {"builtin", {{"openai", "ok"}}, false, "an AI provider is not set", {}},
           {"builtin", {}, true, "an AI provider is not set", {}},
           {"nonsense", {}, true, "an AI provider is not set", {}},
           {"mistral", {}, false, "Mistral: the API key is missing", {}},
           {"mistral", {{"openai", "ok"}}, true, "", {"POST /v1/chat/completions"}},
       }) {
    FakeProvider fresh;
    runtime::Services own{{.appDir = dir.path(), .hostedOrigin = fresh.origin()}};
    fresh.on("POST", "/v1/chat/completions", {200, FakeProvider::chatReply("ok")});
    configure(own, k.provider, k.keys, k.fallback);
    Res<AiReply> r = callAI(own, "s", kHi);
    EXPECT_EQ(r.error().msg, k.error) << k.provider;
    std::vector<std::string> seen;
    for (const auto& q : fresh.requests()) {
      seen.push_back(q.method + " " + q.path);
      EXPECT_EQ(q.headers.count("authorization"), k.provider == "ollama" ? 0u : 1u);
    }
    EXPECT_EQ(seen, k.paths) << k.provider;
  }
}

TEST(ExtractPlan, ReadsTheObjectBetweenTheOuterBraces) {
  const std::string format = "the AI did not answer in the expected format";
  struct Case {
    std::string reply;
    std::string error;
    std::vector<std::string> need;
    std::string sql;
  };
  for (const Case& c : std::initializer_list<Case>{
           {R"(Sure! {"need":["ledgers"],"sql":"SELECT 1","title":"T"} Hope this helps)", "", {"ledgers"}, "SELECT 1"},
           {"```json\n{\"NEED\":[\"bills\",null],\"Sql\":\"SELECT 2\",\"extra\":{\"x\":1}}\n```", "", {"bills", ""}, "SELECT 2"},
           {R"({"need":null,"answer":"Namaste"})", "", {}, ""},
           {"no json here", format, {}, ""},
           {"} {", format, {}, ""},
           {R"({"need":"ledgers"})", format, {}, ""},
           {R"({"need":[1]})", format, {}, ""},
           {R"({"sql":5})", format, {}, ""},
           {R"({"sql":"a"} and {"sql":"b"})", format, {}, ""},
           {R"({"sql":"unterminated})", format, {}, ""},
       }) {
    Res<Plan> p = extractPlan(c.reply);
    EXPECT_EQ(p.error().msg, c.error) << c.reply;
    if (!p.ok()) continue;
    EXPECT_EQ(p.value().Need, c.need) << c.reply;
    EXPECT_EQ(p.value().SQL, c.sql) << c.reply;
  }
  EXPECT_EQ(extractPlan(R"({"need":[],"answer":"Namaste"})").value().Answer, "Namaste");
}

TEST(PlanJson, AllSevenMembersInFieldOrderEscaped) {
  Plan p;
  p.Need = {"ledgers", "groups"};
  p.From = "2024-04-01";
  p.SQL = "SELECT a FROM t WHERE x <> 1 AND y > 2 & 3";
  p.cmd = "not in json";
  EXPECT_EQ(planJSON(p),
            R"({"need":["ledgers","groups"],"from":"2024-04-01","to":"","sql":"SELECT a FROM t WHERE x \u003c\u003e 1 AND y \u003e 2 \u0026 3",)"
            R"("title":"","message":"","answer":""})");
  EXPECT_EQ(planJSON(Plan{}), R"({"need":[],"from":"","to":"","sql":"","title":"","message":"","answer":""})");
}

TEST_F(PlannerTest, ProviderTestEndToEnd) {
  fake.on("GET", "/v1/models", {200, FakeProvider::modelList({"tiny-model"})});
  fake.on("POST", "/v1/chat/completions", {200, FakeProvider::chatReply(kPlan)});
  runtime::Config c;
  c.CustomURL = fake.origin() + "/v1";
  Res<std::string> ok = testProvider(services, c, row("custom"));
  EXPECT_OK(ok.error());
  EXPECT_EQ(ok.value(), "tiny-model");
  ojson sent = ojson::parse(fake.requests().back().body);
  EXPECT_EQ(sent["messages"][0]["content"], std::string(plannerPrompt()));
  EXPECT_EQ(sent["messages"][1], ojson({{"role", "user"}, {"content", std::string(demoCommand)}}));

  fake.on("POST", "/v1/chat/completions", {200, FakeProvider::chatReply("I cannot help")});
  Res<std::string> bad = testProvider(services, c, row("custom"));
  EXPECT_EQ(bad.error().msg, "the AI did not answer in the expected format");

  c.CustomURL.clear();
  services.models().forget("custom");
  Res<std::string> none = testProvider(services, c, row("custom"));
  EXPECT_EQ(none.error().msg, "the base URL is empty");
}

}  // namespace

}  // namespace hisabot::planner
