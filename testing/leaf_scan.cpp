// The hand-written leaf scanner of the body oracle: one forward pass with remembered searches.
#include "testing/leaf_scan.h"

#include <cstring>

namespace hisabot::oracle {

namespace {

// Together with isNameStart this is the ASCII class [\w.\-] of the pattern; any unit above 0x7F,
// such as a byte of a multi-byte UTF-8 character, is never a name character.
constexpr size_t npos = std::string_view::npos;

bool isNameChar(uint32_t c) { return isNameStart(c) || (c >= '0' && c <= '9') || c == '.' || c == '-'; }
// These are exactly the five characters of the pattern's \s, and vertical tab is not among them,
// so "<a\v>x</a>" opens no leaf.
bool isSpace(uint32_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// The caller has already checked that `start` holds a name start, so the loop begins one unit
// later; the result equals size() when the name runs to the end.
template <class Units>
size_t nameEnd(const Units& text, size_t start) {
  size_t i = start + 1;
  while (i < text.size() && isNameChar(text[i])) ++i;
  return i;
}

}  // namespace

size_t Utf8Units::find(char c, size_t from) const {
  if (from >= text.size()) return npos;
  const void* hit = std::memchr(text.data() + from, c, text.size() - from);
  return hit ? static_cast<const char*>(hit) - text.data() : npos;
}

// memchr finds the ASCII byte; the unit holds it when it sits in the low
// half of a unit whose high half is zero.
template <bool BigEndian>
size_t Utf16Units<BigEndian>::find(char c, size_t from) const {
  const size_t lowByte = BigEndian ? 1 : 0, limit = size() * 2;
  for (size_t i = 2 * from; i < limit;) {
    const void* hit = std::memchr(bytes.data() + i, c, limit - i);
    if (!hit) return npos;
    size_t at = static_cast<const char*>(hit) - bytes.data();
    // The unit's other byte is at + 1 for little-endian and at - 1 for big-endian. A hit in the
    // wrong half, or one beside a nonzero byte as in the little-endian bytes 3C 01, is passed over
    // by resuming one byte later.
    if (at % 2 == lowByte && bytes[at - lowByte + (1 - lowByte)] == 0) return at / 2;
    i = at + 1;
  }
  return npos;
}

template struct Utf16Units<false>;
template struct Utf16Units<true>;

template <class Units>
size_t LeafScanner<Units>::Finder::find(const Units& text, size_t pos) {
  // No `c` lies in [from, at), so the cached answer holds for any pos up to `at`, or for any pos
  // at all when there was no hit. Because pos never decreases, each unit is searched about once
  // per character, which keeps next() linear.
  if (valid && pos >= from && (at == npos || pos <= at)) return at;
  from = pos;
  at = text.find(c, pos);
  valid = true;
  return at;
}

template <class Units>
size_t LeafScanner<Units>::closingEnd(size_t q, size_t& nameEndOut) {
  // Many openings can share one next '<', as in "<a <a <a >x</b>", so the closing tag at q is
  // parsed once and reused for all of them.
  if (q != closeAt_) {
    closeAt_ = q;
    closeEnd_ = npos;
    closeNameEnd_ = q + 2;
    const size_t n = text_.size();
    if (q + 2 < n && text_[q + 1] == '/' && isNameStart(text_[q + 2])) {
      size_t e = nameEnd(text_, q + 2);
      closeNameEnd_ = e;
      while (e < n && isSpace(text_[e])) ++e;
      if (e < n && text_[e] == '>') closeEnd_ = e + 1;
    }
  }
  nameEndOut = closeNameEnd_;
  return closeEnd_;
}

template <class Units>
bool LeafScanner<Units>::next(LeafMatch& m) {
  const size_t n = text_.size();
  for (;;) {
    size_t p = text_.find('<', pos_);
    if (p == npos) return false;
    pos_ = p + 1;
    // A '<' with no name start after it cannot open a match, and pos_ has already moved past it.
    if (p + 1 >= n || !isNameStart(text_[p + 1])) continue;
    size_t e = nameEnd(text_, p + 1);
    // The name runs to the end of the text, so no '<' follows and no later match can exist.
    if (e >= n) return false;
    size_t gt;
    if (text_[e] == '>') {
      gt = e;
    } else if (isSpace(text_[e])) {
      gt = gt_.find(text_, e + 1);
      if (gt == npos) return false;  // no '>' is left for any later match
    } else {
      // Any other unit after the name rules out every match starting at p. The name holds no '<',
      // so the scan can resume at e.
      pos_ = e;
      continue;
    }
    // Content is [^<]*, so the first '<' after the '>' must begin the closing tag; if it does not,
    // no match starts at p and the next try is at p + 1.
    size_t q = lt_.find(text_, gt + 1);
    if (q == npos) return false;  // no '<' is left to close any later match
    size_t closeNameEnd;
    size_t end = closingEnd(q, closeNameEnd);
    if (end == npos) continue;
    m = LeafMatch{p, end, p + 1, e, gt + 1, q, q + 2, closeNameEnd};
    // Resuming after the match keeps matches from overlapping, as RE2's loop does.
    pos_ = end;
    return true;
  }
}

template class LeafScanner<Utf8Units>;
template class LeafScanner<Utf16Units<false>>;
template class LeafScanner<Utf16Units<true>>;

}  // namespace hisabot::oracle
