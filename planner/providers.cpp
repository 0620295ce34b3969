// Lookups of the provider table by ID and by the add-on's labels.
#include "planner/providers.h"

#include "base/utf8.h"

namespace hisabot::planner {

// Only ASCII capitals change case; every other byte, or sequence of bytes, is copied as found, so
// the result's length can differ from the input's only where a three-byte or two-byte rune becomes
// one ASCII letter.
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
    // U+212A and U+0130 become ASCII "k" and "i", so a label such as "GEMİNİ" still holds an ASCII
    // fragment; any other rune is copied as its own bytes, and decodeRune's width moves pos past
    // it.
    if (r.cp == 0x212A) out += 'k';
    else if (r.cp == 0x0130) out += 'i';
    else out.append(text.substr(pos, r.width));
    pos += r.width;
  }
  return out;
}

const ProviderInfo* providerFromLabel(std::string_view label) {
  std::string lowered = lowerForMatch(label);
  // Rows are tried in table order and stop at the first hit, so a label holding fragments of two
  // rows maps to the earlier row.
  for (const ProviderInfo& row : providers()) {
    for (const std::string& fragment : row.Labels) {
      if (lowered.find(fragment) != std::string::npos) return &row;
    }
  }
  return nullptr;
}

}  // namespace hisabot::planner
