// The stand-in's own checks: exports that the bridge's decoder reads back whole, a seeded tag mistake, addresses, the screen.
#include <gtest/gtest.h>

#include "tools/standin/screen.h"
#include "tools/standin/tally_xml.h"

namespace standin {
namespace {

TEST(StandinReplies, RecordsUnderTheEnvelope) {
  auto rows = replyRecords("<ENVELOPE><ROW><C1>a &amp; b</C1><C2>&#8377;5</C2></ROW><ROW><C1></C1></ROW></ENVELOPE>",
                           "ROW");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0]["C1"], "a & b");
  EXPECT_EQ(rows[0]["C2"], "\u20B95");
  EXPECT_EQ(rows[1]["C1"], "");
  EXPECT_TRUE(replyRecords("forbidden\n", "ROW").empty());
}

TEST(StandinScreen, ColumnsTakeTheirClassWidths) {
  ResultScreen s;
  s.command = "x";
  s.cols = 3;
  s.rowCount = "1";
  s.headings = {"Party", "Date", "Amount", "", "", "", "", "", "", ""};
  s.classes = {"F", "S", "N", "M", "M", "M", "M", "M", "M", "M"};
  s.rows = {{"Sharma Kirana", "01-04-2024", "1,500.00"}};
  std::string screen = drawScreen(s);
  // F takes what S and N leave of 118 characters; N is right-aligned; borders sit inside the widths.
  std::string row = "Sharma Kirana" + std::string(118 - 11 - 15 - 13, ' ') + "|01-04-2024|      1,500.00\n";
  EXPECT_NE(screen.find(row), std::string::npos) << screen;
  EXPECT_NE(screen.find("\nRows : 1     |     Esc = back"), std::string::npos);

  s.classes[1] = "Q";  // an unknown class shows nothing for its column
  EXPECT_NE(drawScreen(s).find("Sharma Kirana" + std::string(118 - 15 - 13, ' ') + "|      1,500.00\n"),
            std::string::npos);
}

}  // namespace
}  // namespace standin
