// config.json: tolerant reads, the byte-exact write, keys protected at rest.
#include "runtime/config.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <thread>

#include "platform/platform.h"
#include "runtime/services.h"
#include "testing/testutil.h"

namespace hisabot::runtime {

namespace {

class ConfigTest : public ::testing::Test {
 protected:
  Config loadFrom(const std::string& text) {
    EXPECT_TRUE(platform::writeFile(dir.file("config.json"), text).ok());
    store.load();
    return store.get();
  }

  TempAppDir dir;
  Services services{{.appDir = dir.path(), .secretDir = dir.file("keys")}};
  ConfigStore& store = services.config();
};

}  // namespace

TEST_F(ConfigTest, MissingFileGivesDefaults) {
  store.load();
  EXPECT_EQ(store.get(), Config{});
  EXPECT_EQ(store.get().Provider, "builtin");
  EXPECT_EQ(store.get().MaxRows, 2000);
  EXPECT_TRUE(store.get().Fallback);
}

TEST_F(ConfigTest, ReadRules) {
  struct Case {
    std::string json;
    std::string provider;
    int maxRows;
    bool fallback;
  } cases[] = {
      {"\xEF\xBB\xBF{\"provider\":\"groq\"}", "groq", 2000, true},
      {R"({"provider":"Groq"})", "builtin", 2000, true},
      {R"({"provider":"custom","max_rows":50,"fallback":false})", "custom", 50, false},
      {R"({"max_rows":0})", "builtin", 2000, true},
      {R"({"max_rows":-5})", "builtin", 2000, true},
      {R"({"max_rows":"50","provider":"gemini"})", "gemini", 2000, true},  // wrong type leaves only that field
      {R"({"max_rows":1.5})", "builtin", 2000, true},
      {R"({"max_rows":2000000000})", "builtin", kMostRows, true},  // every row read costs memory
      {R"({"PROVIDER":"openai","Max_Rows":7})", "openai", 7, true},
      {R"({"Provider":"groq","provider":"openai"})", "openai", 2000, true},  // exact name wins
      {R"({"provider":"groq")", "builtin", 2000, true},                       // broken file: all defaults
      {R"([1,2])", "builtin", 2000, true},
  };
  // The data kept between commands: never below nothing, never above 2 GiB.
  const std::pair<const char*, int> bounds[] = {
      {R"({"cache_mb":512})", 512}, {R"({"cache_mb":-1})", 0}, {R"({"cache_mb":999999})", kMostCacheMB}, {"{}", 0}};
  for (const auto& [json, mb] : bounds) EXPECT_EQ(loadFrom(json).CacheMB, mb) << json;
  for (const auto& c : cases) {
    Config got = loadFrom(c.json);
    EXPECT_EQ(got.Provider, c.provider) << c.json;
    EXPECT_EQ(got.MaxRows, c.maxRows) << c.json;
    EXPECT_EQ(got.Fallback, c.fallback) << c.json;
  }
  EXPECT_EQ(loadFrom(R"({"ai_time_limit":2})").AITimeLimitSeconds, 2);
  EXPECT_EQ(loadFrom(R"({"ai_time_limit":0})").AITimeLimitSeconds, 60);
  EXPECT_EQ(loadFrom(R"({"ai_time_limit":100000})").AITimeLimitSeconds, kMostAISeconds);
}

TEST_F(ConfigTest, NullOrWrongMapsAndPlainKeys) {
  Config got = loadFrom(R"({"keys":null,"models":{"groq":"llama","bad":5}})");
  EXPECT_TRUE(got.Keys.empty());
  EXPECT_EQ(got.Models, (std::map<std::string, std::string>{{"groq", "llama"}}));
  got = loadFrom(R"({"keys":{"groq":"gsk_plain"}})");
  EXPECT_EQ(got.Keys.at("groq"), "gsk_plain");
}

TEST_F(ConfigTest, WriteFormatIsExact) {
  store.update([](Config& c) {
    c = Config{};
    c.Provider = "openai";
    c.Models = {{"openai", "gpt<4>&co"}, {"groq", "auto"}};
    c.CustomURL = "http://x/?a=1&b=2";
    c.Fallback = false;
    c.MaxRows = 50;
  });
  ASSERT_TRUE(store.save().ok());
  auto bytes = platform::readFile(dir.file("config.json"));
  EXPECT_EQ(bytes.value(),
            "{\n"
            "  \"provider\": \"openai\",\n"
            "  \"keys\": {},\n"
            "  \"models\": {\n"
            "    \"groq\": \"auto\",\n"
            "    \"openai\": \"gpt\\u003c4\\u003e\\u0026co\"\n"
            "  },\n"
            "  \"custom_url\": \"http://x/?a=1\\u0026b=2\",\n"
            "  \"fallback\": false,\n"
            "  \"max_rows\": 50,\n"
            "  \"ai_time_limit\": 60,\n"
            "  \"cache_mb\": 0\n"
            "}");
  struct stat st{};
  ASSERT_EQ(stat(dir.file("config.json").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(ConfigTest, KeysAreStoredProtectedAndReadBack) {
  Config saved;
  saved.Provider = "groq";
  saved.Keys = {{"groq", "gsk_secret"}, {"openai", ""}};
  store.update([&](Config& c) { c = saved; });
  ASSERT_TRUE(store.save().ok());
  std::string file = platform::readFile(dir.file("config.json")).value();
  EXPECT_EQ(file.find("gsk_secret"), std::string::npos);
  EXPECT_NE(file.find("\"groq\": \"protected:v1:"), std::string::npos);
  store.load();
  EXPECT_EQ(store.get(), saved);
}

// A lost or damaged secret.key: the key counts as none, and saves keep it stored as it was.
TEST_F(ConfigTest, KeyOfAnotherAccountCountsAsNoneAndStaysStored) {
  store.update([](Config& c) { c.Keys = {{"groq", "gsk_secret"}, {"gemini", "AIza_other"}}; });
  ASSERT_TRUE(store.save().ok());
  const std::string stored = platform::readFile(dir.file("config.json")).value();
  Services otherKey{{.appDir = dir.path(), .secretDir = dir.file("other keys")}};
  ConfigStore& store = otherKey.config();
  store.load();
  EXPECT_EQ(apiKeyOf(store.get(), "groq"), "");
  ASSERT_TRUE(store.save().ok());
  EXPECT_EQ(platform::readFile(dir.file("config.json")).value(), stored);

  store.update([](Config& c) { c.Keys["gemini"] = "AIza_new"; });  // entered again
  ASSERT_TRUE(store.save().ok());
  store.load();
  EXPECT_EQ(store.get().SealedKeys.count("groq"), 1u);
  EXPECT_EQ(apiKeyOf(store.get(), "gemini"), "AIza_new");
}

TEST_F(ConfigTest, ADamagedConfigIsKeptAsideBeforeAnySave) {
  const std::string huge = "{\"provider\":\"groq\",\"custom_url\":\"" + std::string(2 << 20, 'x') + "\"}";
  for (const std::string& damaged : {std::string("{\"provider\":\"groq\",\"keys\":{\"groq\":\"protected:v1:"), huge}) {
    EXPECT_EQ(loadFrom(damaged), Config{});
    std::string aside = dir.file("config.json.broken-" + services.clock().date());
    EXPECT_TRUE(platform::readFile(aside).value() == damaged) << damaged.substr(0, 40);
    ASSERT_TRUE(store.save().ok());
    EXPECT_TRUE(platform::readFile(aside).value() == damaged) << damaged.substr(0, 40);
    ASSERT_TRUE(platform::removeFile(aside).ok());
  }
}

TEST_F(ConfigTest, CopiesOfACutSaveGoAtStart) {
  for (const char* name : {"config.json.new1", "config.json.new27"}) ASSERT_TRUE(platform::writeFile(dir.file(name), "{").ok());
  ASSERT_TRUE(platform::writeFile(dir.file("config.json.newer"), "{").ok());
  store.load();
  EXPECT_FALSE(platform::fileExists(dir.file("config.json.new1")));
  EXPECT_FALSE(platform::fileExists(dir.file("config.json.new27")));
  EXPECT_TRUE(platform::fileExists(dir.file("config.json.newer")));
}

// 30 saves at once, each after its own change: the file ends as the record.
TEST_F(ConfigTest, OverlappingSavesLeaveTheFileEqualToTheRecord) {
  for (int round = 0; round < 5; ++round) {
    std::vector<std::thread> savers;
    for (int i = 0; i < 30; ++i) {
      savers.emplace_back([this, i] {
        store.update([i](Config& c) { c.Models["groq"] = "model-" + std::to_string(i); });
        EXPECT_TRUE(store.save().ok());
      });
    }
    for (auto& t : savers) t.join();
    EXPECT_EQ(decodeConfig(platform::readFile(dir.file("config.json")).value(), services.secrets(), services.log()), store.get()) << round;
  }
}

TEST_F(ConfigTest, ConcurrentSnapshotsAreWholeAndPrivate) {
  Config copy = store.get();
  copy.Keys["groq"] = "changed";
  EXPECT_EQ(store.get().Keys.count("groq"), 0u);

  Config a, b;
  a.Provider = "groq";
  a.MaxRows = 10;
  b.Provider = "gemini";
  b.MaxRows = 20;
  std::thread writer([&] {
    for (int i = 0; i < 2000; ++i) store.update([&](Config& c) { c = i % 2 ? a : b; });
  });
  for (int i = 0; i < 2000; ++i) {
    Config seen = store.get();
    EXPECT_TRUE(seen == a || seen == b || seen == Config{});
  }
  writer.join();
}

}  // namespace hisabot::runtime
