// Compact row storage per dataset.
#include "intake/rows.h"

namespace hisabot::intake {

std::string_view Row::at(size_t col) const {
  const Rows::Cell& c = rows_->cells_[index_ * rows_->dataset_->tags.size() + col];
  if (c.off == Rows::kAbsent) return {};
  return std::string_view(rows_->text_).substr(c.off, c.len);
}

std::string_view Row::operator[](std::string_view tag) const {
  int col = rows_->dataset_->column(tag);
  return col < 0 ? std::string_view() : at(static_cast<size_t>(col));
}

bool Row::has(std::string_view tag) const {
  int col = rows_->dataset_->column(tag);
  return col >= 0 && rows_->cells_[index_ * rows_->dataset_->tags.size() + col].off != Rows::kAbsent;
}

void Rows::reserve(size_t rows, size_t textBytes) {
  cells_.reserve(cells_.size() + rows * dataset_->tags.size());
  text_.reserve(text_.size() + textBytes);
}

void Rows::openRow() { cells_.resize(cells_.size() + dataset_->tags.size()); }

void Rows::set(size_t col, std::string_view value) {
  setWith(col, [&](std::string& out) { out.append(value); });
}

// Offsets are 32-bit to keep rows small; a body under the server's 4 GiB
// limit holds fewer bytes of values unless it is UTF-16 of mostly non-ASCII
// text. Past that a value reads as absent and the rows say so.
void Rows::setCell(size_t col, size_t off, size_t len) {
  Cell& c = cells_[cells_.size() - dataset_->tags.size() + col];
  if (off + len >= kAbsent) {
    c = Cell{};
    complete_ = false;
    return;
  }
  c.off = static_cast<uint32_t>(off);
  c.len = static_cast<uint32_t>(len);
}

Rows Rows::keptWhere(const std::function<bool(const Row&)>& keep) const {
  Rows out(*dataset_);
  const size_t width = dataset_->tags.size();
  for (size_t r = 0; r < size(); ++r) {
    if (!keep((*this)[r])) continue;
    out.openRow();
    for (size_t col = 0; col < width; ++col) {
      const Cell& c = cells_[r * width + col];
      if (c.off != kAbsent) out.set(col, std::string_view(text_).substr(c.off, c.len));
    }
  }
  out.complete_ = complete_;
  return out;
}

void Rows::append(const Rows& other) {
  if (!dataset_) dataset_ = other.dataset_;
  complete_ = complete_ && other.complete_;
  size_t shift = text_.size();
  text_.append(other.text_);
  cells_.reserve(cells_.size() + other.cells_.size());
  for (const Cell& c : other.cells_) {
    if (c.off == kAbsent || shift + c.off + c.len >= kAbsent) {
      complete_ = complete_ && c.off == kAbsent;
      cells_.push_back(Cell{});
    } else {
      cells_.push_back(Cell{static_cast<uint32_t>(shift + c.off), c.len});
    }
  }
}

}  // namespace hisabot::intake
