// UTF-8 decoding and encoding.
#include "base/utf8.h"

#include <bit>
#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

bool isContinuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// Writes the UTF-8 form of `cp` (U+FFFD for a surrogate or beyond U+10FFFF)
// and returns the end of what it wrote.
char* putUtf8(char* out, char32_t cp) {
  if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) cp = kReplacementChar;
  if (cp < 0x80) {
    *out++ = static_cast<char>(cp);
  } else if (cp < 0x800) {
    *out++ = static_cast<char>(0xC0 | cp >> 6);
    *out++ = static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    *out++ = static_cast<char>(0xE0 | cp >> 12);
    *out++ = static_cast<char>(0x80 | (cp >> 6 & 0x3F));
    *out++ = static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    *out++ = static_cast<char>(0xF0 | cp >> 18);
    *out++ = static_cast<char>(0x80 | (cp >> 12 & 0x3F));
    *out++ = static_cast<char>(0x80 | (cp >> 6 & 0x3F));
    *out++ = static_cast<char>(0x80 | (cp & 0x3F));
  }
  return out;
}

// The UTF-8 form of UTF-16 units written to `out`, which has room for three
// bytes a unit; returns its length. Runs of ASCII units go eight or four at a
// time: markup and most of Tally's values are ASCII, and bodies run to
// hundreds of megabytes.
template <bool BigEndian>
size_t putUtf16(std::string_view bytes, char* out) {
  constexpr uint64_t nonAscii = BigEndian ? 0x80FF80FF80FF80FFull : 0xFF80FF80FF80FF80ull;
  const size_t units = bytes.size() / 2;
  char* const start = out;
  for (size_t u = 0; u < units;) {
#if defined(__SSE2__)
    if (u + 8 <= units) {
      __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes.data() + 2 * u));
      if (BigEndian) v = _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8));
      const __m128i high = _mm_and_si128(v, _mm_set1_epi16(static_cast<short>(0xFF80)));
      if (_mm_movemask_epi8(_mm_cmpeq_epi16(high, _mm_setzero_si128())) == 0xFFFF) {
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(v, v));
        out += 8, u += 8;
        continue;
      }
    }
#endif
    if constexpr (std::endian::native == std::endian::little) {
      uint64_t w;
      if (u + 4 <= units && (std::memcpy(&w, bytes.data() + 2 * u, 8), (w & nonAscii) == 0)) {
        if (BigEndian) w >>= 8;
        for (int k = 0; k < 4; ++k) out[k] = static_cast<char>(w >> 16 * k);
        out += 4, u += 4;
        continue;
      }
    }
    const uint16_t c = utf16UnitAt(bytes, 2 * u, BigEndian);
    ++u;
    if (c >= 0xD800 && c <= 0xDBFF && u < units) {
      const uint16_t low = utf16UnitAt(bytes, 2 * u, BigEndian);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        out = putUtf8(out, 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00));
        ++u;
        continue;
      }
    }
    out = putUtf8(out, c);  // a lone surrogate becomes U+FFFD there
  }
  return static_cast<size_t>(out - start);
}

}  // namespace

Rune decodeRune(std::string_view s, size_t pos) {
  const Rune invalid{kReplacementChar, 1};
  auto at = [&](size_t i) { return static_cast<unsigned char>(s[pos + i]); };
  unsigned char b0 = at(0);
  if (b0 < 0x80) return {b0, 1};
  size_t left = s.size() - pos;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    if (left < 2 || !isContinuation(at(1))) return invalid;
    return {static_cast<char32_t>((b0 & 0x1F) << 6 | (at(1) & 0x3F)), 2};
  }
  if (b0 >= 0xE0 && b0 <= 0xEF) {
    if (left < 3) return invalid;
    unsigned char lo = b0 == 0xE0 ? 0xA0 : 0x80, hi = b0 == 0xED ? 0x9F : 0xBF;
    if (at(1) < lo || at(1) > hi || !isContinuation(at(2))) return invalid;
    return {static_cast<char32_t>((b0 & 0x0F) << 12 | (at(1) & 0x3F) << 6 | (at(2) & 0x3F)), 3};
  }
  if (b0 >= 0xF0 && b0 <= 0xF4) {
    if (left < 4) return invalid;
    unsigned char lo = b0 == 0xF0 ? 0x90 : 0x80, hi = b0 == 0xF4 ? 0x8F : 0xBF;
    if (at(1) < lo || at(1) > hi || !isContinuation(at(2)) || !isContinuation(at(3))) return invalid;
    return {static_cast<char32_t>((b0 & 0x07) << 18 | (at(1) & 0x3F) << 12 | (at(2) & 0x3F) << 6 | (at(3) & 0x3F)), 4};
  }
  return invalid;
}

void appendUtf8(std::string& out, char32_t cp) {
  char bytes[4];
  out.append(bytes, putUtf8(bytes, cp) - bytes);
}

std::string_view utf8Prefix(std::string_view text, size_t maxBytes) {
  if (text.size() <= maxBytes) return text;
  size_t end = maxBytes;
  // Back over continuation bytes (10xxxxxx) to the start of the character that would be cut.
  while (end > 0 && maxBytes - end < 3 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

std::string shortened(std::string_view text, size_t maxChars) {
  size_t end = 0;
  for (size_t chars = 0; end < text.size() && chars < maxChars; ++chars) end += decodeRune(text, end).width;
  return end < text.size() ? std::string(text.substr(0, end)) + "\u2026" : std::string(text);
}

std::string utf16Text(std::string_view bytes, bool bigEndian) {
  const size_t units = bytes.size() / 2;
  size_t size = 0;  // a pair counts six, two more than it needs
  for (size_t u = 0; u < units; ++u) {
    uint16_t c = utf16UnitAt(bytes, 2 * u, bigEndian);
    size += c < 0x80 ? 1 : c < 0x800 ? 2 : 3;
  }
  std::string out(size, '\0');
  out.resize(writeUtf16(bytes, bigEndian, out.data()));
  return out;
}

size_t writeUtf16(std::string_view bytes, bool bigEndian, char* out) {
  return bigEndian ? putUtf16<true>(bytes, out) : putUtf16<false>(bytes, out);
}
