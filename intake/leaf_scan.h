// A scanner that finds exactly the matches of the leaf pattern
// <([A-Za-z_][\w.\-]*)(?:\s[^>]*)?>([^<]*)</([A-Za-z_][\w.\-]*)\s*>
// leftmost-first and without overlaps, in time linear in the text.
#pragma once

#include <cstddef>
#include <string_view>

struct LeafMatch {
  std::string_view open;     // group 1, the opening name
  std::string_view content;  // group 2, the raw content
  std::string_view close;    // group 3, the closing name
  size_t begin = 0;          // the match is text[begin, end)
  size_t end = 0;
};

class LeafScanner {
 public:
  explicit LeafScanner(std::string_view text) : text_(text) {}

  // The next match after the previous one; false when there is none.
  bool next(LeafMatch& m);

 private:
  // The first position at or after `from` holding `c`, or npos; the answers
  // are remembered, since the callers' `from` never decreases.
  struct Finder {
    char c;
    size_t from = 0, at = 0;
    bool valid = false;
    size_t find(std::string_view text, size_t pos);
  };
  // End of the closing tag "</name\s*>" that starts at `q`, or npos.
  size_t closingEnd(size_t q, std::string_view& name);

  std::string_view text_;
  size_t pos_ = 0;
  Finder gt_{'>'};
  Finder lt_{'<'};
  size_t closeAt_ = std::string_view::npos, closeEnd_ = 0;
  std::string_view closeName_;
};

// The number of matches of the leaf pattern in `text`.
size_t countLeaves(std::string_view text);
