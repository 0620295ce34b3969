// Grid formatting: Indian numbers, cell texts and kinds, width classes, wrapped text rows.
#include "grid/format.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

namespace hisabot::grid {

namespace {

// Returns `times` copies of `piece` back to back; a count of zero or less gives an empty string,
// since the loop never runs.
std::string repeat(std::string_view piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

// The byte length is three times the code-point count, so the cases can tell a width measured in
// code points from one measured in bytes.
std::string devanagari(int codePoints) { return repeat("\xE0\xA4\x95", codePoints); }  // KA, 3 bytes each

}  // namespace

// Indian grouping keeps the last three integer digits together and then takes pairs, so 12345678
// splits as 1|23|45|678. A negative value that rounds to zero keeps its minus (-0.004 gives
// -0.00), but negative zero itself does not. 0.125 and 0.375 are exact in binary, so they test
// ties to even, giving 2 and then 8.
TEST(Indian, TwoDecimalsAndIndianGroups) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double in;
    std::string out;
  } cases[] = {
      {0, "0.00"},
      {999.5, "999.50"},
      {1000, "1,000.00"},
      {123456.789, "1,23,456.79"},
      {12345678, "1,23,45,678.00"},
      {123456789.1, "12,34,56,789.10"},
      {-2500, "-2,500.00"},
      {-0.004, "-0.00"},
      {-0.0, "0.00"},
      {0.125, "0.12"},  // an exact tie goes to the even digit
      {0.375, "0.38"},
      {2.675, "2.67"},  // the double lies just below the tie
      {1e15, "1,00,00,00,00,00,00,000.00"},
      {inf, "Infinity"},
      {-inf, "-Infinity"},
      {std::numeric_limits<double>::quiet_NaN(), "NaN"},
  };
  // Streaming the input into the failure message shows which of the shared cases failed.
  for (const auto& c : cases) EXPECT_EQ(indian(c.in), c.out) << c.in;
}

// Runs one typical set of rows through formatGrid and then layout: party texts, ISO dates with a
// null in the last row, signed amounts and integer day counts.
TEST(FormatGrid, PendingBillsExample) {
  std::vector<ValueRow> rows{
      {std::string("Sharma Traders"), std::string("2024-04-01"), 150000.5, int64_t{45}},
      {std::string("Gupta & Sons"), std::string("2024-05-15"), -2500.0, int64_t{3}},
      {std::string("Verma Stores"), std::monostate{}, 780.0, int64_t{120}},
  };
  std::vector<std::string> columns{"party", "bill_date", "pending", "days"};
  FormattedGrid g = formatGrid(columns, rows);
  // Integers and doubles both make a column N, but only doubles get two decimals and grouping; the
  // day counts stay plain digits such as 45.
  EXPECT_EQ(g.kinds, (std::vector<std::string>{"T", "T", "N", "N"}));
  // The null date becomes an empty cell. -2500.0 keeps its minus sign because "pending" is not a
  // balance heading.
  EXPECT_EQ(g.cells, (Cells{{"Sharma Traders", "1-Apr-2024", "1,50,000.50", "45"},
                            {"Gupta & Sons", "15-May-2024", "-2,500.00", "3"},
                            {"Verma Stores", "", "780.00", "120"}}));
  // "15-May-2024" fits S beside its border; "1,50,000.50" is too long for K's ten characters.
  EXPECT_EQ(layout(columns, g.kinds, g.cells), (std::vector<std::string>{"F", "S", "N", "K"}));
}

// Per these cases, nulls and empty texts do not decide the kind. Numbers mixed with them still
// read N. One non-empty text or one blob makes the column T, and a column with no number at all is
// T.
TEST(FormatGrid, ColumnKinds) {
  struct Case {
    const char* name;
    std::vector<Value> column;
    std::string kind;
  } cases[] = {
      {"numbers and empty texts", {int64_t{1}, std::string(""), 2.5}, "N"},
      {"one number among texts", {std::string("a"), int64_t{1}}, "T"},
      {"nulls ignored", {std::monostate{}, 3.0, std::monostate{}}, "N"},
      {"nulls only", {std::monostate{}, std::monostate{}}, "T"},
      {"empty texts only", {std::string(""), std::string("")}, "T"},
      {"bytes", {int64_t{1}, Blob{"x"}}, "T"},
  };
  for (const auto& c : cases) {
    std::vector<ValueRow> rows;
    // Each value becomes its own one-column row, so the kind is judged over the whole column.
    for (const Value& v : c.column) rows.push_back({v});
    EXPECT_EQ(formatGrid({"c"}, rows).kinds, std::vector<std::string>{c.kind}) << c.name;
  }
}

// Each value forms a one-cell grid headed "c". Integers keep plain digits, even at the int64
// minimum. 0.005 reads 0.01 because its double lies just above the tie. -0.004 rounds to zero and
// is blank, while an integer zero still shows 0. Text changes only when it is a whole, valid date
// or month, so a one-digit month or a leading space leaves it as it is.
TEST(FormatGrid, CellTexts) {
  struct Case {
    Value in;
    std::string out;
  } cases[] = {
      {int64_t{1234567}, "1234567"},
      {1234567.0, "12,34,567.00"},
      {int64_t{-42}, "-42"},
      {std::numeric_limits<int64_t>::min(), "-9223372036854775808"},
      {std::string("2024-04-01"), "1-Apr-2024"},  // dates and months as the host shows them
      {std::string("2025-03-31"), "31-Mar-2025"},
      {std::string("2024-06"), "Jun-2024"},
      {std::string("2024-13-45"), "2024-13-45"},  // no month, no date
      {std::string("2024-13"), "2024-13"},
      {0.0, ""},  // a zero amount is blank, as the host leaves it
      {-0.004, ""},
      {0.005, "0.01"},
      {int64_t{0}, "0"},
      {std::string("2024-4-01"), "2024-4-01"},
      {std::string(" 2024-04-01"), " 2024-04-01"},
      {Blob{std::string("a\0b", 3)}, std::string("a\0b", 3)},
      {std::monostate{}, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(formatGrid({"c"}, {{c.in}}).cells, Cells{{c.out}}) << c.out;
}

// A signed balance shows its side as the host does; other signed figures keep their minus sign.
TEST(FormatGrid, BalancesCarryDrOrCr) {
  // "Closing Balance" and the lower-case "closing" both read as balance headings and "Amount" does
  // not, so only the middle two columns get Dr or Cr.
  std::vector<std::string> columns{"Ledger", "Closing Balance", "closing", "Amount"};
  // The integer 7 in a balance column gains two decimals, unlike integers elsewhere. 0.001 rounds
  // to a zero balance and is blank, and a zero in Amount is blank too.
  FormattedGrid g = formatGrid(columns, {{std::string("a"), 1500.0, int64_t{7}, -20.0},
                                         {std::string("b"), -20.0, int64_t{-7}, 0.0},
                                         {std::string("c"), 0.001, int64_t{0}, 5.0}});
  EXPECT_EQ(g.cells, (Cells{{"a", "1,500.00 Dr", "7.00 Dr", "-20.00"},
                            {"b", "20.00 Cr", "7.00 Cr", ""},
                            {"c", "", "", "5.00"}}));
}

// GSTIN holds only an empty text and a null, and Cess only amounts that print blank (0.001 rounds
// to zero), so both are dropped. The kinds and cells lose the same positions as the headings.
TEST(FormatGrid, EmptyAndZeroColumnsAreLeftOut) {
  std::vector<std::string> columns{"Party", "GSTIN", "Cess", "Total"};
  std::vector<ValueRow> rows{{std::string("Verma Stores"), std::string(""), 0.0, 100.0},
                             {std::string("Cash"), std::monostate{}, 0.001, 50.0}};
  FormattedGrid g = formatGrid(columns, rows);
  dropEmptyColumns(columns, g);
  EXPECT_EQ(columns, (std::vector<std::string>{"Party", "Total"}));
  EXPECT_EQ(g.kinds, (std::vector<std::string>{"T", "N"}));
  EXPECT_EQ(g.cells, (Cells{{"Verma Stores", "100.00"}, {"Cash", "50.00"}}));

  std::vector<std::string> none{"Party", "Total"};  // no rows: the headings still say what was asked
  FormattedGrid empty = formatGrid(none, {});
  dropEmptyColumns(none, empty);
  EXPECT_EQ(none.size(), 2u);
  // A lone column stays even though its only cell is a blank zero amount.
  std::vector<std::string> one{"Total"};
  FormattedGrid zero = formatGrid(one, {{0.0}});
  dropEmptyColumns(one, zero);
  EXPECT_EQ(one.size(), 1u);
}

// Each case gives headings, kinds and cells and expects one class per column, with exactly one F.
// In the code-point case the second cell is 36 bytes but only 12 characters; measured in bytes it
// would be the longest and would fill, yet the 16 x's fill instead. With no rows the headings
// decide, so the twenty-two-character name fills. With no columns a lone F comes back.
TEST(Layout, Classes) {
  struct Case {
    const char* name;
    std::vector<std::string> columns, kinds;
    Cells cells;
    std::vector<std::string> classes;
  } cases[] = {
      {"eight wide text columns narrowed from the right",
       std::vector<std::string>(8, "c"),
       std::vector<std::string>(8, "T"),
       {CellRow(8, std::string(25, 'x'))},
       {"F", "M", "M", "M", "M", "M", "S", "S"}},
      {"numbers only: the first column fills",
       {"Vouchers", "Total"},
       {"N", "N"},
       {{"152", "12,34,567.00"}},
       {"F", "N"}},
      {"a long name widens but does not fill",
       {"Party", "Longer heading"},
       {"T", "T"},
       {{"Mehta & Co", "x"}},
       {"F", "M"}},
      {"no rows: classes from the names, the longest fills",
       {"Party", "Amount", "A name of twenty chars"},
       {"T", "T", "T"},
       {},
       {"S", "S", "F"}},
      {"no columns", {}, {}, {}, {"F"}},
      {"code points, not bytes", {"a", "b"}, {"T", "T"}, {{std::string(16, 'x'), devanagari(12)}}, {"F", "M"}},
      {"short texts: the longest text column fills",
       {"n", "t1", "t2"},
       {"N", "T", "T"},
       {{"1", "abc", "abcdefgh"}},
       {"K", "S", "F"}},
      {"the first column shows its whole width, the others one less for the border",
       {"a", "b", "c", "d"},
       {"T", "T", "N", "N"},
       {{std::string(11, 'x'), std::string(30, 'y'), "1,00,000.00", "9,999.00"}},
       {"S", "F", "N", "K"}},
      {"of the texts too long for L the shortest fills, the longer is cut",
       {"Ledger", "Narration"},
       {"T", "T"},
       {{std::string(30, 'x'), std::string(60, 'y')}},
       {"F", "L"}},
      {"a heading widens its column while the line has room",
       {"Date", "Particulars", "Closing Balance"},
       {"T", "T", "N"},
       {{"1-Apr-2024", "Sales Accounts", "1.00"}},
       {"S", "F", "N"}},
      {"nothing narrows below S",
       std::vector<std::string>(12, "c"),
       std::vector<std::string>(12, "T"),
       {CellRow(12, std::string(30, 'x'))},
       {"F", "S", "S", "S", "S", "S", "S", "S", "S", "S", "S", "S"}},
  };
  for (const auto& c : cases) EXPECT_EQ(layout(c.columns, c.kinds, c.cells), c.classes) << c.name;
}

// Eight amount columns of N pass 118 characters: the least filled go (the rightmost on a tie), so no
// amount is shown cut, and their headings are named for the message line.
TEST(Layout, NumberColumnsTheLineCannotHoldAreLeftOutNotCut) {
  std::vector<std::string> columns{"Party", "c1", "c2", "c3", "c4", "c5", "c6", "c7", "c8"};
  const std::string amount = "1,23,456.00";
  // Every cell starts as the same eleven-character amount and every column as N. The next lines
  // turn column 0 into text and blank one cell of c3.
  FormattedGrid g{std::vector<std::string>(9, "N"), {CellRow(9, amount), CellRow(9, amount)}};
  g.kinds[0] = "T";
  g.cells[0][0] = g.cells[1][0] = "Reddy Provision Centre";
  // With one blank cell, c3 is the least filled number column and goes first; c8 then goes as the
  // rightmost of the tied rest.
  g.cells[1][3] = "";
  FittedLayout fitted = fitLayout(columns, g);
  EXPECT_EQ(fitted.leftOut, (std::vector<std::string>{"c3", "c8"}));
  EXPECT_EQ(columns, (std::vector<std::string>{"Party", "c1", "c2", "c4", "c5", "c6", "c7"}));
  EXPECT_EQ(g.cells[0].size(), 7u);
  // Seven columns remain: the text column fills and each amount keeps N, so no amount is shown
  // cut.
  EXPECT_EQ(fitted.classes, (std::vector<std::string>{"F", "N", "N", "N", "N", "N", "N"}));
}

TEST(TextRows, WrapsAt110BytesKeepingIndentation) {
  std::string line = "  " + repeat("abcde ", 59) + "abcde";
  Cells rows = textRows(line);
  ASSERT_EQ(rows.size(), 4u);
  // Eighteen five-letter words with the indent take 2 + 90 + 17 = 109 characters, and a nineteenth
  // would make 115, past 110. The 60 words therefore split 18, 18, 18 and 6, and every row repeats
  // the two-space indent.
  std::string eighteen = "  " + repeat("abcde ", 17) + "abcde";
  EXPECT_EQ(rows[0], CellRow{eighteen});
  EXPECT_EQ(rows[2], CellRow{eighteen});
  EXPECT_EQ(rows[3], CellRow{"  " + repeat("abcde ", 5) + "abcde"});
}

// Per these cases, runs of spaces, tabs and carriage returns collapse to one space, and blank
// lines vanish while a line's leading indent stays. Text without words still yields one empty row.
// A word longer than the limit gets a row of its own and is not split.
TEST(TextRows, LinesWordsAndEmptyText) {
  std::string longWord(150, 'w');
  struct Case {
    const char* name;
    std::string in;
    Cells out;
  } cases[] = {
      {"empty text", "", {{""}}},
      {"white space only", " \n\t\n", {{""}}},
      {"blank lines give no rows", "one\n\n  two", {{"one"}, {"  two"}}},
      {"tabs and carriage returns separate words", "a\tb\r\nc  d", {{"a b"}, {"c d"}}},
      {"a long word stays whole", "x " + longWord + " y", {{"x"}, {longWord}, {"y"}}},
  };
  for (const auto& c : cases) EXPECT_EQ(textRows(c.in), c.out) << c.name;
}

TEST(TextRows, DevanagariWrapsByCharacters) {
  std::string word = devanagari(5);  // 15 bytes
  std::string text = word;
  for (int i = 0; i < 19; ++i) text += " " + word;
  Cells rows = textRows(text);
  ASSERT_EQ(rows.size(), 2u);  // 18 words take 107 characters, a 19th would make 113
  // The first row holds 287 bytes, far past 110; it fits only because width is counted in code
  // points. The last two words form the second row.
  EXPECT_EQ(rows[0][0].size(), 18u * 15 + 17);
}

}  // namespace hisabot::grid
