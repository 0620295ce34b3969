// The dataset catalogue, the field-tag map read from the add-on and the month table.
#include "intake/datasets.h"

#include <re2/re2.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "addon/addon.h"
#include "base/text.h"

namespace hisabot::intake {

// The add-on field scan, in a file of its own so that the add-on's check reads the same one.
std::string_view fieldTagPattern();

namespace {

// Every tag has at most eight letters, so a tag packed into 64 bits compares
// in one step; the snapshot loader looks up a dozen tags per row.
uint64_t packTag(std::string_view tag) {
  uint64_t key = 0;
  std::memcpy(&key, tag.data(), tag.size());
  return key;
}

}  // namespace

int Dataset::column(std::string_view tag) const {
  static const auto packed = [] {
    std::array<std::array<uint64_t, catalogue::kMostTags>, datasets.size()> table{};
    for (size_t d = 0; d < datasets.size(); ++d) {
      for (size_t i = 0; i < datasets[d].tags.size(); ++i) table[d][i] = packTag(datasets[d].tags[i]);
    }
    return table;
  }();
  const size_t d = static_cast<size_t>(this - datasets.data());
  if (tag.size() > 8 || d >= datasets.size()) return -1;
  const uint64_t key = packTag(tag);
  for (size_t i = 0; i < tags.size(); ++i) {
    if (packed[d][i] == key && tags[i].size() == tag.size()) return static_cast<int>(i);
  }
  return -1;
}

const Dataset* findDataset(std::string_view name) {
  for (const Dataset& d : datasets) {
    if (d.name == name) return &d;
  }
  return nullptr;
}

std::string fieldKey(std::string_view field) {
  std::string key;
  for (char c : field) {
    if (c != ' ') key += c;
  }
  return upperAscii(key);
}

FieldTagMap readFieldTags(std::string_view addon) {
  static const RE2 fieldPattern(std::string(tableTrim(fieldTagPattern())));
  if (!fieldPattern.ok()) std::abort();  // the pattern is a file of the tree: a broken one is a programming error
  FieldTagMap map;
  // Match over the whole text from a position, so that ^ still means a line start.
  const re2::StringPiece text(addon.data(), addon.size());
  re2::StringPiece groups[3];
  for (size_t pos = 0; pos < text.size() && fieldPattern.Match(text, pos, text.size(), RE2::UNANCHORED, groups, 3);
       pos = groups[0].data() + groups[0].size() - text.data()) {
    map[fieldKey(std::string_view(groups[1].data(), groups[1].size()))] = std::string(groups[2]);
  }
  return map;
}

const FieldTagMap& fieldTags() {
  static const FieldTagMap map = readFieldTags(addon::addonText());
  return map;
}

int monthNumber(std::string_view name) {
  if (name.size() < 3) return 0;
  std::string key = lowerAscii(name.substr(0, 3));
  for (const auto& [month, number] : months) {
    if (month == key) return number;
  }
  return 0;
}

}  // namespace hisabot::intake
