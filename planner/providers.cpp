// Lookups of the provider table by ID and by the add-on's labels.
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
