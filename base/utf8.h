// UTF-8 decoding with the replacement rule every text path of the bridge shares.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

struct Rune {
  char32_t cp;
  size_t width;  // bytes consumed; 1 for an invalid byte
};

inline constexpr char32_t kReplacementChar = 0xFFFD;

// Whether a code point is of the Devanagari block, in which Hindi is written.
constexpr bool isDevanagari(char32_t cp) { return cp >= 0x900 && cp <= 0x97F; }

// Decodes the character at `pos`; a byte that does not begin a valid sequence
// (overlong, surrogate, beyond U+10FFFF, cut short) is U+FFFD of width 1.
Rune decodeRune(std::string_view text, size_t pos);

// The longest prefix of at most maxBytes bytes that does not split a character.
std::string_view utf8Prefix(std::string_view text, size_t maxBytes);

// The first maxChars characters of text, followed by "…" when there were more.
std::string shortened(std::string_view text, size_t maxChars);

// Appends the UTF-8 form of a code point (surrogates and out-of-range become U+FFFD).
void appendUtf8(std::string& out, char32_t cp);

// The UTF-16 code unit at byte offset i.
inline uint16_t utf16UnitAt(std::string_view bytes, size_t i, bool bigEndian) {
  auto hi = static_cast<unsigned char>(bytes[bigEndian ? i : i + 1]);
  auto lo = static_cast<unsigned char>(bytes[bigEndian ? i + 1 : i]);
  return static_cast<uint16_t>(hi << 8 | lo);
}

// UTF-16 (little- or big-endian) to UTF-8; a lone surrogate becomes U+FFFD,
// an odd last byte is ignored, a mark is kept as a character.
std::string utf16Text(std::string_view bytes, bool bigEndian);
// Writes utf16Text(bytes, bigEndian) to `out`, which has room for three bytes
// a unit, and returns its length.
size_t writeUtf16(std::string_view bytes, bool bigEndian, char* out);
