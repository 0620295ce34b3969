// Rows of Tally data per dataset, stored compactly: one text buffer and a fixed cell per tag.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "intake/datasets.h"

namespace hisabot::intake {

class Rows;

// A read view of one row; an absent tag reads as the empty text.
class Row {
 public:
  Row(const Rows& rows, size_t index) : rows_(&rows), index_(index) {}
  std::string_view operator[](std::string_view tag) const;
  // The value of the dataset's column `col` (see Dataset::column).
  std::string_view at(size_t col) const;
  // False when the tag never occurred for this row.
  bool has(std::string_view tag) const;

 private:
  const Rows* rows_;
  size_t index_;
};

// The ordered rows of one dataset. Copying copies the values; views stay valid
// until the Rows object is changed or destroyed.
class Rows {
 public:
  // No rows of no dataset yet (so that a map can make one); it takes the
  // dataset of the first rows appended to it. Rows are opened and set only
  // once there is a dataset.
  Rows() = default;
  explicit Rows(const Dataset& dataset) : dataset_(&dataset) {}

  const Dataset& dataset() const { return *dataset_; }
  size_t size() const { return dataset_ ? cells_.size() / dataset_->tags.size() : 0; }
  bool empty() const { return cells_.empty(); }
  // The memory the values and cells take.
  size_t memoryBytes() const { return text_.capacity() + cells_.capacity() * sizeof(Cell); }
  Row operator[](size_t index) const { return Row(*this, index); }

  // Starts a new row in which no tag has occurred yet.
  void openRow();
  // Sets column `col` of the last row; the last value set wins.
  void set(size_t col, std::string_view value);
  // Makes room for `rows` more rows and `textBytes` more bytes of values.
  void reserve(size_t rows, size_t textBytes);
  // False once a value did not fit the 4 GiB of values one Rows can address;
  // that value reads as absent.
  bool complete() const { return complete_; }
  // Appends all of `other`'s rows after this one's (same dataset).
  void append(const Rows& other);
  // The rows `keep` accepts, in order.
  Rows keptWhere(const std::function<bool(const Row&)>& keep) const;

  // Builds the value of column `col` of the last row in place: `fill` appends
  // to the buffer it is given; the appended text becomes the value.
  template <class Fill>
  void setWith(size_t col, Fill&& fill) {
    size_t off = text_.size();
    fill(text_);
    setCell(col, off, text_.size() - off);
  }

 private:
  friend class Row;
  static constexpr uint32_t kAbsent = UINT32_MAX;
  struct Cell {
    uint32_t off = kAbsent;
    uint32_t len = 0;
  };
  void setCell(size_t col, size_t off, size_t len);

  const Dataset* dataset_ = nullptr;
  std::string text_;
  std::vector<Cell> cells_;
  bool complete_ = true;
};

// A tag fixed when compiling: field<"VAMT">(row) reads a row of the tag's own
// dataset without looking the tag up.
template <size_t N>
struct FixedTag {
  char text[N];
  consteval FixedTag(const char (&t)[N]) {
    for (size_t i = 0; i < N; ++i) text[i] = t[i];
  }
};

template <FixedTag tag>
std::string_view field(const Row& row) {
  constexpr int col = tagColumn(std::string_view(tag.text, sizeof(tag.text) - 1));
  static_assert(col >= 0, "no dataset has this tag");
  return row.at(col);
}

// Dataset name -> its rows in the order they were opened.
using datasetRows = std::map<std::string, Rows, std::less<>>;

}  // namespace hisabot::intake
