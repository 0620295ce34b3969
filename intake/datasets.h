// The six kinds of Tally data, the add-on's field-name-to-tag map and the month names.
#pragma once

#include <array>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace hisabot::intake {

namespace tagLists {
inline constexpr std::string_view groups[] = {"GNAME", "GPARENT", "GCLOSE", "GCLOSET", "GCLOSES", "GCLOSEDC"};
inline constexpr std::string_view ledgers[] = {"LNAME",  "LPARENT", "LOPEN",   "LOPENT",  "LOPENS",
                                               "LOPENDC", "LCLOSE", "LCLOSET", "LCLOSES", "LCLOSEDC",
                                               "LGSTIN", "LSTATE",  "LDUTY",   "LTAXTYPE", "LHSN", "LRATE"};
inline constexpr std::string_view stock[] = {"SNAME",  "SPARENT", "SUNIT",  "SQTY",   "SQTYT", "SQTYS", "SVALUE",
                                             "SVALUET", "SVALUES", "SOPEN", "SOPENT", "SOPENS", "SHSN", "SRATE"};
inline constexpr std::string_view vouchers[] = {"VDATE",  "VDATE2", "VTYPE", "VNO",   "VPARTY",
                                                "VLEDGER", "VAMT",  "VAMTT", "VAMTS", "VAMTDC",
                                                "VNARR",  "VNARR2", "VID",   "VBASE", "VGSTIN", "VPOS"};
inline constexpr std::string_view inventory[] = {"IDATE", "IDATE2", "ITYPE", "INO",   "IPARTY",
                                                 "IITEM", "IQTY",   "IQTYT", "IQTYS", "IAMT",
                                                 "IAMTT", "IAMTS",  "IID",   "IBASE", "IPGSTIN"};
inline constexpr std::string_view bills[] = {"BPARTY", "BREF", "BDATE", "BDATE2", "BDUE",
                                             "BDUE2",  "BAMT", "BAMTT", "BAMTS",  "BAMTDC"};
}  // namespace tagLists

// One dataset: its name and its field tags in order; the first tag starts a row.
struct Dataset {
  std::string_view name;
  std::span<const std::string_view> tags;

  // Position of `tag` among the tags, or -1.
  int column(std::string_view tag) const;
};

inline constexpr std::array<Dataset, 6> datasets{{
    {"groups", tagLists::groups},
    {"ledgers", tagLists::ledgers},
    {"stock", tagLists::stock},
    {"vouchers", tagLists::vouchers},
    {"inventory", tagLists::inventory},
    {"bills", tagLists::bills},
}};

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

// Upper-cased add-on field name without blanks -> XML tag.
using FieldTagMap = std::unordered_map<std::string, std::string>;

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
