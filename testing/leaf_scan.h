// A scanner that finds exactly the matches of the leaf pattern
// <([A-Za-z_][\w.\-]*)(?:\s[^>]*)?>([^<]*)</([A-Za-z_][\w.\-]*)\s*>
// leftmost-first and without overlaps, in time linear in the text. It reads
// UTF-8 text, or UTF-16 text in place (every character the pattern names is
// ASCII, so a code unit stands for a character).
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace hisabot::oracle {

// Whether a code unit may start an element's name.
constexpr bool isNameStart(uint32_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }

// UTF-8 text as code units.
struct Utf8Units {
  std::string_view text;
  size_t size() const { return text.size(); }
  uint32_t operator[](size_t i) const { return static_cast<unsigned char>(text[i]); }
  // The first unit `c` (ASCII) at or after `from`, or npos.
  size_t find(char c, size_t from) const;
};

// UTF-16 bytes as code units of the given byte order; an odd last byte is not a unit.
template <bool BigEndian>
struct Utf16Units {
  std::string_view bytes;
  size_t size() const { return bytes.size() / 2; }
  uint32_t operator[](size_t i) const {
    uint16_t u;
    std::memcpy(&u, bytes.data() + 2 * i, 2);  // one load, which loops can vectorize
    if ((std::endian::native == std::endian::big) != BigEndian) u = static_cast<uint16_t>(u << 8 | u >> 8);
    return u;
  }
  size_t find(char c, size_t from) const;
};

// Unit offsets of one match and of its three groups.
struct LeafMatch {
  size_t begin = 0, end = 0;                // the whole match
  size_t openBegin = 0, openEnd = 0;        // group 1, the opening name
  size_t contentBegin = 0, contentEnd = 0;  // group 2, the raw content
  size_t closeBegin = 0, closeEnd = 0;      // group 3, the closing name
};

template <class Units>
class LeafScanner {
 public:
  explicit LeafScanner(Units text) : text_(text) {}

  // The next match after the previous one; false when there is none.
  bool next(LeafMatch& m);

 private:
  // The first position at or after `from` holding `c`, or npos; the answers
  // are remembered, since the callers' `from` never decreases.
  struct Finder {
    char c;
    size_t from = 0, at = 0;
    bool valid = false;
    size_t find(const Units& text, size_t pos);
  };
  // End of the closing tag "</name\s*>" that starts at `q`, or npos; the
  // name's end is set even when the tag is incomplete.
  size_t closingEnd(size_t q, size_t& nameEnd);

  Units text_;
  size_t pos_ = 0;
  Finder gt_{'>'};
  Finder lt_{'<'};
  size_t closeAt_ = std::string_view::npos, closeEnd_ = 0, closeNameEnd_ = 0;
};

// The number of matches of the leaf pattern in a text, counting no further than `limit`.
template <class Units>
size_t countLeaves(Units text, size_t limit = SIZE_MAX) {
  LeafScanner<Units> scanner(text);
  LeafMatch m;
  size_t count = 0;
  while (count < limit && scanner.next(m)) ++count;
  return count;
}
inline size_t countLeaves(std::string_view text) { return countLeaves(Utf8Units{text}); }

}  // namespace hisabot::oracle
