// The provider table, lookups by ID and by the add-on's labels.
#include "planner/providers.h"

#include <array>
#include <utility>

#include "base/utf8.h"

namespace hisabot::planner {

namespace {

// Fragments of the add-on's labels, tried in order; none leads to "custom".
constexpr std::array<std::pair<std::string_view, std::string_view>, 14> labelAliases = {{
    {"ready", "builtin"},
    {"no ai", "builtin"},
    {"bina", "builtin"},
    {"groq", "groq"},
    {"gemini", "gemini"},
    {"google", "gemini"},
    {"mistral", "mistral"},
    {"claude", "anthropic"},
    {"anthropic", "anthropic"},
    {"openai", "openai"},
    {"openrouter", "openrouter"},
    {"cerebras", "cerebras"},
    {"nvidia", "nvidia"},
    {"ollama", "ollama"},
}};

}  // namespace

// Keep the IDs in sync with isProviderId in runtime/config.cpp.
const std::vector<ProviderInfo>& providers() {
  static const std::vector<ProviderInfo> table = {
      {"builtin", "Ready-made reports only", "", "",
       "No key needed. The Ready-made Reports and GST Reports menus work; Ask AI needs one of the other options.",
       true, {}},
      {"groq", "Groq", "https://api.groq.com/openai/v1", "https://console.groq.com/keys",
       "Very fast, no card needed.", false,
       {"gpt-oss-120b", "llama-3.3-70b", "qwen", "kimi", "gpt-oss-20b", "llama"}},
      {"gemini", "Google Gemini", "https://generativelanguage.googleapis.com/v1beta/openai",
       "https://aistudio.google.com/app/apikey", "Get a key with a Google account.", false,
       {"flash-latest", "2.5-flash", "flash-lite", "flash"}},
      {"openrouter", "OpenRouter", "https://openrouter.ai/api/v1", "https://openrouter.ai/settings/keys",
       "The daily limit is low.", false,
       {"gpt-oss-120b:free", "llama-3.3-70b-instruct:free", "qwen", "gemma", "deepseek", ":free"}},
      {"mistral", "Mistral", "https://api.mistral.ai/v1", "https://console.mistral.ai/api-keys",
       "API access depends on the account; check the console.", false,
       {"mistral-small-latest", "mistral-medium-latest", "mistral-large-latest", "open-mistral-nemo", "mistral-small"}},
      {"cerebras", "Cerebras", "https://api.cerebras.ai/v1", "https://cloud.cerebras.ai/platform",
       "Very fast. New accounts may only get trial credit.", false,
       {"gpt-oss-120b", "llama-3.3-70b", "qwen", "llama"}},
      {"nvidia", "NVIDIA NIM", "https://integrate.api.nvidia.com/v1", "https://build.nvidia.com/settings/api-keys",
       "Developer key; sometimes slow.", false,
       {"gpt-oss-120b", "llama-3.3-70b-instruct", "qwen", "llama"}},
      {"ollama", "Ollama (on this computer, offline)", "http://localhost:11434/v1", "https://ollama.com/download",
       "No key or internet. Ollama and a model must be installed separately (needs a capable PC).", true,
       {"qwen", "llama3", "gemma", "mistral", "phi"}},
      {"anthropic", "Claude (Anthropic)", "https://api.anthropic.com", "https://console.anthropic.com/settings/keys",
       "Best answers.", false, {"haiku", "sonnet"}},
      {"openai", "OpenAI", "https://api.openai.com/v1", "https://platform.openai.com/api-keys", "", false,
       {"mini", "gpt"}},
      {"custom", "Custom (any OpenAI-compatible API)", "", "", "Enter the base URL yourself.", false, {}},
  };
  return table;
}

const ProviderInfo* providerByID(std::string_view id) {
  for (const ProviderInfo& row : providers()) {
    if (row.ID == id) return &row;
  }
  return nullptr;
}

std::string lowerForMatch(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t pos = 0; pos < text.size();) {
    unsigned char c = static_cast<unsigned char>(text[pos]);
    if (c < 0x80) {
      out += static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
      ++pos;
      continue;
    }
    Rune r = decodeRune(text, pos);
    if (r.cp == 0x212A) out += 'k';
    else if (r.cp == 0x0130) out += 'i';
    else out.append(text.substr(pos, r.width));
    pos += r.width;
  }
  return out;
}

const ProviderInfo* providerFromLabel(std::string_view label) {
  std::string lowered = lowerForMatch(label);
  for (const auto& [fragment, id] : labelAliases) {
    if (lowered.find(fragment) != std::string::npos) return providerByID(id);
  }
  return nullptr;
}

}  // namespace hisabot::planner
