/*
 * Implements white-space trimming and collapsing over UTF-8, ASCII case mapping and comparison,
 * and percent-decoding. Multi-byte white space is found by decoding with decodeRune, so an invalid
 * byte counts as a one-byte character that is not space. Trimming steps forward from the start and
 * backward from the end by character widths, and collapsing copies each kept character whole.
 */
#include "base/text.h"

#include "base/utf8.h"

bool isUnicodeSpace(char32_t cp) {
  if (cp < 0x80) return cp == ' ' || (cp >= '\t' && cp <= '\r');
  return cp == 0x85 || cp == 0xA0 || cp == 0x1680 || (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 ||
         cp == 0x2029 || cp == 0x202F || cp == 0x205F || cp == 0x3000;
}

namespace {

// Width of the white-space character at `pos`, or 0.
size_t spaceAt(std::string_view text, size_t pos) {
  auto b = static_cast<unsigned char>(text[pos]);
  if (b < 0x80) return isUnicodeSpace(b) ? 1 : 0;
  Rune r = decodeRune(text, pos);
  if (r.cp == kReplacementChar && r.width == 1) return 0;
  return isUnicodeSpace(r.cp) ? r.width : 0;
}

// Width of the white-space character that ends at `end`, or 0.
size_t spaceBefore(std::string_view text, size_t end) {
  auto last = static_cast<unsigned char>(text[end - 1]);
  if (last < 0x80) return isUnicodeSpace(last) ? 1 : 0;
  size_t start = end - 1;
  while (start > 0 && end - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
  size_t w = spaceAt(text, start);
  // The character found must end exactly at `end`; a stray continuation byte or one that belongs
  // to a character ending elsewhere is not space.
  return start + w == end ? w : 0;
}

}  // namespace

std::string_view trimSpace(std::string_view text) {
  size_t b = 0, e = text.size();
  while (b < e) {
    size_t w = spaceAt(text, b);
    if (w == 0) break;
    b += w;
  }
  // The e > b bound keeps the backward scan from crossing the forward one, so all-space text gives
  // an empty view.
  while (e > b) {
    size_t w = spaceBefore(text, e);
    if (w == 0) break;
    e -= w;
  }
  return text.substr(b, e - b);
}

std::string collapseSpace(std::string_view text) {
  std::string out;
  bool pendingBlank = false;
  for (size_t i = 0; i < text.size();) {
    if (size_t w = spaceAt(text, i)) {
      pendingBlank = true;
      i += w;
      continue;
    }
    if (pendingBlank && !out.empty()) out += ' ';
    pendingBlank = false;
    // Copying by decoded width keeps multi-byte characters whole; an invalid byte is copied as it
    // is, one byte.
    size_t w = decodeRune(text, i).width;
    out.append(text.substr(i, w));
    i += w;
  }
  return out;
}

std::string upperAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    // Only ASCII letters change; bytes of multi-byte characters are all 0x80 or above and never
    // match.
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  }
  return out;
}

std::string lowerAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  return out;
}

bool equalFoldAscii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 32);
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 32);
    if (x != y) return false;
  }
  return true;
}

int hexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool percentDecode(std::string_view in, std::string& out) {
  out.clear();
  out.reserve(in.size());
  for (size_t i = 0; i < in.size(); ++i) {
    char c = in[i];
    if (c == '%') {
      // An escape needs two more characters: "%4" at the end fails, "%41" gives "A".
      if (i + 2 >= in.size()) return false;
      int hi = hexDigitValue(in[i + 1]), lo = hexDigitValue(in[i + 2]);
      if (hi < 0 || lo < 0) return false;
      // A decoded "%2B" stays a literal '+', unlike a raw '+', which becomes a blank.
      out += static_cast<char>(hi * 16 + lo);
      i += 2;
    } else {
      out += c == '+' ? ' ' : c;
    }
  }
  return true;
}

std::string_view trimAsciiSpace(std::string_view text) {
  constexpr std::string_view space = " \t\n\r\v\f";
  size_t first = text.find_first_not_of(space);
  // For empty or all-space text this returns early, so find_last_not_of below cannot return npos.
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(space) - first + 1);
}
