// The kinds of Tally data the add-on sends, the other fields of its requests, the add-on's field-name-to-tag
// map and the month names.
#pragma once

#include <algorithm>
#include <array>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "base/table_text.h"
#include "intake/datasets.txt.h"
#include "intake/request_fields.txt.h"

namespace hisabot::intake {

// One dataset, as intake/datasets.txt describes it.
struct Dataset {
  std::string_view name;     // as plans name it: "vouchers"
  std::string_view letter;   // the first letter of each of its tags
  std::string_view request;  // the add-on's short name: AIB SendVch, AIB DataVch, AIB RqVch
  std::string_view element;  // the element of one row: VCH
  std::string_view source;   // the collection the add-on's rows repeat over
  std::span<const std::string_view> tags;  // in column order; the first one starts a row
  std::string_view takenWith;              // blank-separated: the datasets a plan that needs it takes as well

  // Position of `tag` among the tags, or -1.
  int column(std::string_view tag) const;
};

namespace catalogue {

inline constexpr size_t kDatasets = tableRowCount(datasetsText);

constexpr std::string_view tagCell(size_t d) { return tableCell(tableRow(datasetsText, d), 5); }

inline constexpr size_t kMostTags = [] {
  size_t most = 0;
  for (size_t d = 0; d < kDatasets; ++d) most = std::max(most, tableWordCount(tagCell(d)));
  return most;
}();

// A tag is packed into 64 bits for the loader's lookups, so none may exceed eight letters.
inline constexpr auto tags = [] {
  std::array<std::array<std::string_view, kMostTags>, kDatasets> out{};
  for (size_t d = 0; d < kDatasets; ++d) {
    std::string_view letter = tableCell(tableRow(datasetsText, d), 1), cell = tagCell(d);
    for (std::string_view& tag : out[d]) {
      if ((tag = tableNextWord(cell)).empty()) break;
      if (tag.size() > 8 || !tag.starts_with(letter)) throw "intake/datasets.txt: a tag is misnamed";
    }
  }
  return out;
}();

// Whether each word of `names` is a dataset of the table: a plan takes the datasets it names by name.
constexpr bool namesDatasets(std::string_view names) {
  for (size_t i = 0; i < tableWordCount(names); ++i) {
    bool found = false;
    for (size_t d = 0; d < kDatasets; ++d) {
      found = found || tableCell(tableRow(datasetsText, d), 0) == tableWord(names, i);
    }
    if (!found) return false;
  }
  return true;
}

}  // namespace catalogue

inline constexpr std::array<Dataset, catalogue::kDatasets> datasets = [] {
  std::array<Dataset, catalogue::kDatasets> out{};
  for (size_t d = 0; d < out.size(); ++d) {
    std::string_view row = tableRow(datasetsText, d);
    if (tableCellCount(row) != 7 || tableCell(row, 1).size() != 1 || !catalogue::namesDatasets(tableCell(row, 6)))
      throw "intake/datasets.txt: a row is malformed";
    out[d] = {tableCell(row, 0), tableCell(row, 1), tableCell(row, 2), tableCell(row, 3), tableCell(row, 4),
              std::span(catalogue::tags[d].data(), tableWordCount(catalogue::tagCell(d))), tableCell(row, 6)};
  }
  return out;
}();

// Column of a tag in its own dataset (a tag alone names its dataset), or -1.
constexpr int tagColumn(std::string_view tag) {
  for (const Dataset& d : datasets) {
    for (size_t i = 0; i < d.tags.size(); ++i) {
      if (d.tags[i] == tag) return static_cast<int>(i);
    }
  }
  return -1;
}

// The dataset called `name`, or nullptr.
const Dataset* findDataset(std::string_view name);

// `name` when the catalogue has a dataset of that name; any other name stops the build.
consteval std::string_view datasetName(std::string_view name) {
  for (const Dataset& d : datasets) {
    if (d.name == name) return d.name;
  }
  throw "no dataset has this name";
}

// A field the add-on sends with a request besides the datasets' own, as intake/request_fields.txt lists it.
struct RequestField {
  std::string_view field;  // the add-on's name for it: "AIB PqCmd"
  std::string_view tag;    // the XML tag it sends the value under: "CMD"
};

inline constexpr auto requestFields = [] {
  std::array<RequestField, tableRowCount(requestFieldsText)> out{};
  for (size_t i = 0; i < out.size(); ++i) {
    std::string_view row = tableRow(requestFieldsText, i);
    if (tableCellCount(row) != 2 || !tableCell(row, 0).starts_with("AIB ") || tableCell(row, 1).empty())
      throw "intake/request_fields.txt: a row is malformed";
    out[i] = {tableCell(row, 0), tableCell(row, 1)};
  }
  return out;
}();

// `tag` when intake/request_fields.txt lists a field sent under it; any other tag stops the build.
consteval std::string_view requestTag(std::string_view tag) {
  for (const RequestField& f : requestFields) {
    if (f.tag == tag) return f.tag;
  }
  throw "no request field is sent under this tag";
}

// Upper-cased add-on field name without blanks -> XML tag.
using FieldTagMap = std::unordered_map<std::string, std::string>;

// The key of an add-on field in a FieldTagMap: "AIB PqCmd" -> "AIBPQCMD".
std::string fieldKey(std::string_view field);

// The map read from the add-on text the program carries; built on first use.
const FieldTagMap& fieldTags();

// Reads every field definition that names an XML tag out of an add-on text.
FieldTagMap readFieldTags(std::string_view addon);

inline constexpr std::array<std::pair<std::string_view, int>, 12> months{{
    {"jan", 1}, {"feb", 2}, {"mar", 3}, {"apr", 4}, {"may", 5}, {"jun", 6},
    {"jul", 7}, {"aug", 8}, {"sep", 9}, {"oct", 10}, {"nov", 11}, {"dec", 12},
}};

// 1 to 12 for a month name (its first three letters, any case), else 0.
int monthNumber(std::string_view name);

}  // namespace hisabot::intake
