// The hand-written leaf scanner: one forward pass with remembered searches.
#include "intake/leaf_scan.h"

#include <cstring>

namespace {

constexpr size_t npos = std::string_view::npos;

bool isNameStart(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool isNameChar(char c) { return isNameStart(c) || (c >= '0' && c <= '9') || c == '.' || c == '-'; }
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

size_t nameEnd(std::string_view text, size_t start) {
  size_t i = start + 1;
  while (i < text.size() && isNameChar(text[i])) ++i;
  return i;
}

size_t findChar(std::string_view text, size_t pos, char c) {
  if (pos >= text.size()) return npos;
  const void* hit = std::memchr(text.data() + pos, c, text.size() - pos);
  return hit ? static_cast<const char*>(hit) - text.data() : npos;
}

}  // namespace

size_t LeafScanner::Finder::find(std::string_view text, size_t pos) {
  if (valid && pos >= from && (at == npos || pos <= at)) return at;
  from = pos;
  at = findChar(text, pos, c);
  valid = true;
  return at;
}

size_t LeafScanner::closingEnd(size_t q, std::string_view& name) {
  if (q != closeAt_) {
    closeAt_ = q;
    closeEnd_ = npos;
    const size_t n = text_.size();
    if (q + 2 < n && text_[q + 1] == '/' && isNameStart(text_[q + 2])) {
      size_t e = nameEnd(text_, q + 2);
      closeName_ = text_.substr(q + 2, e - q - 2);
      while (e < n && isSpace(text_[e])) ++e;
      if (e < n && text_[e] == '>') closeEnd_ = e + 1;
    }
  }
  name = closeName_;
  return closeEnd_;
}

bool LeafScanner::next(LeafMatch& m) {
  const size_t n = text_.size();
  for (;;) {
    size_t p = findChar(text_, pos_, '<');
    if (p == npos) return false;
    pos_ = p + 1;
    if (p + 1 >= n || !isNameStart(text_[p + 1])) continue;
    size_t e = nameEnd(text_, p + 1);
    if (e >= n) return false;
    size_t gt;
    if (text_[e] == '>') {
      gt = e;
    } else if (isSpace(text_[e])) {
      gt = gt_.find(text_, e + 1);
      if (gt == npos) return false;  // no '>' is left for any later match
    } else {
      pos_ = e;
      continue;
    }
    size_t q = lt_.find(text_, gt + 1);
    if (q == npos) return false;  // no '<' is left to close any later match
    std::string_view close;
    size_t end = closingEnd(q, close);
    if (end == npos) continue;
    m.open = text_.substr(p + 1, e - p - 1);
    m.content = text_.substr(gt + 1, q - gt - 1);
    m.close = close;
    m.begin = p;
    m.end = end;
    pos_ = end;
    return true;
  }
}

size_t countLeaves(std::string_view text) {
  LeafScanner scanner(text);
  LeafMatch m;
  size_t count = 0;
  while (scanner.next(m)) ++count;
  return count;
}
