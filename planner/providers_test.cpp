// Tests of the provider table and the label mapping.
#include "planner/providers.h"

#include <gtest/gtest.h>

#include "runtime/config.h"
#include "runtime/providers.h"

namespace hisabot::planner {

namespace {

// The configuration accepts exactly the table's IDs; decodeConfig turns an unknown provider into
// "builtin" and keeps a known one such as "anthropic".
TEST(Providers, TheConfigurationTakesOnlyTheTablesIds) {
  ASSERT_EQ(providers().size(), 11u);
  for (const ProviderInfo& row : providers()) EXPECT_TRUE(runtime::isProviderId(row.ID)) << row.ID;
  // The ID check is exact: a capital, a trailing blank, the empty string and a product label such
  // as "claude" are all refused.
  for (const char* unknown : {"", "Groq", "groq ", "claude"}) EXPECT_FALSE(runtime::isProviderId(unknown)) << unknown;
  runtime::Log log(runtime::Clock::system());
  const platform::SecretStore noKeys("");
  EXPECT_EQ(runtime::decodeConfig(R"({"provider": "claude"})", noKeys, log).Provider, "builtin");
  EXPECT_EQ(runtime::decodeConfig(R"({"provider": "anthropic"})", noKeys, log).Provider, "anthropic");
  EXPECT_EQ(providerByID("ollama")->Prefer, (std::vector<std::string>{"qwen", "llama3", "gemma", "mistral", "phi"}));
  EXPECT_TRUE(providerByID("ollama")->NoKey);
  EXPECT_FALSE(providerByID("openai")->NoKey);
  EXPECT_EQ(providerByID("openai")->Note, "");
}

TEST(Providers, HostedRowsHaveAnHttpsBaseAKeyPageAndPreferences) {
  for (const ProviderInfo& row : providers()) {
    // builtin and custom are the only rows without a base URL, a key page and model preferences;
    // every other row must have all three.
    bool special = row.ID == "builtin" || row.ID == "custom";
    EXPECT_EQ(row.BaseURL.empty(), special) << row.ID;
    EXPECT_EQ(row.KeyURL.empty(), special) << row.ID;
    EXPECT_EQ(row.Prefer.empty(), special) << row.ID;
    if (special) continue;
    EXPECT_NE(row.BaseURL.back(), '/') << row.ID;
    EXPECT_EQ(row.KeyURL.rfind("https://", 0), 0u) << row.ID;
    // ollama alone may use plain http, as its base is on localhost.
    if (row.ID != "ollama") {
      EXPECT_EQ(row.BaseURL.rfind("https://", 0), 0u) << row.ID;
    }
  }
  EXPECT_EQ(providerByID("ollama")->BaseURL, "http://localhost:11434/v1");
  // The last ten characters of groq's base, exactly the length of "/openai/v1", must be that
  // suffix.
  EXPECT_EQ(providerByID("groq")->BaseURL.substr(providerByID("groq")->BaseURL.size() - 10), "/openai/v1");
  EXPECT_EQ(providerByID("anthropic")->BaseURL.find('/', 8), std::string::npos);
}

TEST(Providers, LookupByIdIsExact) {
  ASSERT_NE(providerByID("groq"), nullptr);
  EXPECT_EQ(providerByID("groq")->Name, "Groq");
  EXPECT_EQ(providerByID("Groq"), nullptr);
  EXPECT_EQ(providerByID(" groq"), nullptr);
  EXPECT_EQ(providerByID(""), nullptr);
}

// Labels match as substrings of the lower-cased text, so "Custom (any OpenAI-compatible API)"
// yields openai, and "Groq via OpenRouter" yields groq, the earlier row.
TEST(Providers, LabelsMapByTheFirstFragmentFound) {
  struct Case {
    std::string label;
    const char* id;  // null: no provider
  };
  for (const Case& c : std::initializer_list<Case>{
           {"Groq", "groq"},
           {"Google Gemini", "gemini"},
           {"Mistral", "mistral"},
           {"Claude", "anthropic"},
           {"OpenAI", "openai"},
           {"Ready-made reports only", "builtin"},
           {"GEMINI", "gemini"},
           {"Groq via OpenRouter", "groq"},
           {"Custom (any OpenAI-compatible API)", "openai"},
           {"  ollama  ", "ollama"},
           {"AI bina", "builtin"},
           {"GEM\xC4\xB0N\xC4\xB0", "gemini"},  // CAPITAL I WITH DOT lowers to "i"
           {"", nullptr},
           {"xyz", nullptr},
       }) {
    const ProviderInfo* row = providerFromLabel(c.label);
    if (c.id) {
      // ASSERT ends the case before row->ID would be read through a null pointer.
      ASSERT_NE(row, nullptr) << c.label;
      EXPECT_EQ(row->ID, c.id) << c.label;
    } else {
      EXPECT_EQ(row, nullptr) << c.label;
    }
  }
}

}  // namespace

}  // namespace hisabot::planner
