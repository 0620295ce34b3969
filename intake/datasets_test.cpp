// Tests of the dataset catalogue, the field-tag map and the month table.
#include "intake/datasets.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "addon/addon.h"
#include "intake/snapshot.h"

namespace hisabot::intake {

namespace {

std::string sourceFile(const std::string& path) {
  std::ifstream in(std::string(HISABOT_SOURCE_DIR) + "/" + path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

TEST(Datasets, EmbeddedTextsAreTheSourceFiles) {
  std::string crlf;
  for (char c : sourceFile("addon/Hisabot.tdl")) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  EXPECT_EQ(addon::addonText(), crlf) << "the add-on, with CR LF line ends";
  EXPECT_EQ(schemaSql(), sourceFile("intake/schema.sql"));
}

// Every dataset field and every request field has its tag, and the scan finds nothing else.
TEST(Datasets, TheAddonGivesEveryFieldTagAndNoOther) {
  FieldTagMap expected;
  for (const Dataset& d : datasets) {
    for (std::string_view tag : d.tags) expected["AIB" + std::string(tag)] = tag;
  }
  for (const RequestField& f : requestFields) expected[fieldKey(f.field)] = f.tag;
  const FieldTagMap& found = fieldTags();
  for (const auto& [key, tag] : expected) {
    auto it = found.find(key);
    EXPECT_EQ(it == found.end() ? "(none)" : it->second, tag) << key;
  }
  EXPECT_EQ(found.size(), expected.size()) << "the add-on has tagged fields the catalogue does not list";
}

TEST(Datasets, FieldTagsFollowTheIndentedLinesOfOneDefinition) {
  const std::string addon =
      "[Field: AIB Pq Cmd]\r\n"
      "    Set As : ##vAICmd\r\n"
      "\tXML Tag : \"CMD\"\r\n"
      "\n"
      "[Field: AIB Screen]\n"  // a screen field: no tag
      "    Width : 16\n"
      "\n"
      "    XML Tag : \"STRAY\"\n"  // after an empty line: not part of the definition
      "[Field: aib late]\n"
      "    XML Tag:\"FIRST\"\n"
      "[Field: AIB Late]\n"
      "    XML Tag : \"SECOND\"[Field: AIB Glued]\n"  // not at a line start: no definition
      "    XML Tag : \"GLUED\"\n";
  FieldTagMap tags = readFieldTags(addon);
  EXPECT_EQ(tags.size(), 2u);
  EXPECT_EQ(tags["AIBPQCMD"], "CMD");
  EXPECT_EQ(tags["AIBLATE"], "SECOND");  // a later definition replaces an earlier one
  EXPECT_EQ(tags.count("AIBSCREEN"), 0u);
}

// A tag's column comes from a packed compare, so a prefix or another dataset's tag must not pass for it.
TEST(Datasets, LookupsByNameAndTag) {
  for (const Dataset& d : datasets) {
    for (size_t i = 0; i < d.tags.size(); ++i) EXPECT_EQ(d.column(d.tags[i]), static_cast<int>(i)) << d.tags[i];
  }
  const Dataset* vouchers = findDataset("vouchers");
  ASSERT_NE(vouchers, nullptr);
  EXPECT_EQ(vouchers->column("VAMTDC"), 9);
  EXPECT_EQ(vouchers->column("VPOS"), 15);
  EXPECT_EQ(vouchers->column("VAMTD"), -1);
  EXPECT_EQ(vouchers->column("VAMTDCXY1"), -1);
  EXPECT_EQ(vouchers->column("IAMT"), -1);
  EXPECT_EQ(vouchers->source, "AIB VchEntries");
  EXPECT_EQ(findDataset("bills")->element, "BIL");
  EXPECT_EQ(findDataset("Vouchers"), nullptr);
}

// The catalogue's reader on the forms a hand-edited table takes.
TEST(Datasets, TableTextReadsRowsCellsAndWords) {
  constexpr std::string_view table = "# a comment\n\n a | b c |  \r\n  # indented comment\nlast|x\n";
  static_assert(tableRowCount(table) == 2);
  EXPECT_EQ(tableRow(table, 0), "a | b c |");
  EXPECT_EQ(tableCellCount(tableRow(table, 0)), 3u);
  EXPECT_EQ(tableCell(tableRow(table, 0), 1), "b c");
  EXPECT_EQ(tableCell(tableRow(table, 0), 2), "");
  EXPECT_EQ(tableCell(tableRow(table, 1), 1), "x");
  EXPECT_EQ(tableRow(table, 2), "");
  EXPECT_EQ(tableWordCount("  b   c "), 2u);
  EXPECT_EQ(tableWord("  b   c ", 1), "c");
  EXPECT_EQ(tableWord("b", 1), "");
}

TEST(Datasets, MonthNames) {
  const std::pair<const char*, int> cases[] = {
      {"Apr", 4}, {"APRIL", 4}, {"april", 4}, {"Sept", 9}, {"dec", 12}, {"Abc", 0}, {"ja", 0}, {"", 0}};
  for (const auto& [name, month] : cases) EXPECT_EQ(monthNumber(name), month) << name;
}

}  // namespace

}  // namespace hisabot::intake
