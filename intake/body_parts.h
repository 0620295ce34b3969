// The pieces of body decoding that the streaming decoder's stages and the leaf readers share.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "intake/rows.h"

namespace hisabot::intake {

// A tag with its dataset and column; ds is -1 for a field name of no dataset.
struct TagInfo {
  std::string_view tag;
  int ds = -1;
  int col = -1;
};

// The blanks XML allows between markup.
inline bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }
// A blank, or a zero byte of UTF-16 text read byte by byte.
inline bool isBlankOrZero(char c) { return c == 0 || isSpace(c); }

// The entry of a tag as written in a dataset, or nullptr.
const TagInfo* findTag(std::string_view tag);
// The entry of an element name of any case (a field name or a tag), or nullptr.
const TagInfo* resolveName(std::string_view name);

// Appends unescape(raw) to `out`.
void appendUnescaped(std::string& out, std::string_view raw);

// Length of the valid UTF-8 prefix, fast over ASCII.
size_t validPrefix(std::string_view s);
// Control characters other than tab, line feed and carriage return are dropped from bodies.
bool isDroppedControl(unsigned char c);
bool hasDroppedControl(std::string_view s);
// The first "<![CDATA[" at or after `from`, or npos.
size_t findCdata(std::string_view s, size_t from);

// Opens rows per dataset as the leaves come.
class RowSplitter {
 public:
  template <class Fill>
  void add(const TagInfo& info, Fill&& fill) {
    Rows& rows = rowsOf(info.ds);
    if (info.col == 0 || rows.empty()) rows.openRow();
    rows.setWith(info.col, fill);
  }
  datasetRows take() { return std::move(result_); }

  void reserve(int ds, size_t rows, size_t textBytes) {
    if (rows > 0) rowsOf(ds).reserve(rows, textBytes);
  }

 private:
  Rows& rowsOf(int ds) {
    Rows*& rows = open_[ds];
    if (!rows) rows = &result_.try_emplace(std::string(datasets[ds].name), datasets[ds]).first->second;
    return *rows;
  }

  datasetRows result_;
  std::array<Rows*, datasets.size()> open_{};
};

}  // namespace hisabot::intake
