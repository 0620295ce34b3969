// Tests of number, amount and date parsing.
#include "intake/values.h"

#include <gtest/gtest.h>

#include <cmath>

namespace hisabot::intake {

namespace {

// One row of the vouchers dataset with the given values.
Rows voucherRow(std::initializer_list<std::pair<std::string_view, std::string_view>> values) {
  Rows rows(*findDataset("vouchers"));
  rows.openRow();
  for (const auto& [tag, value] : values) rows.set(rows.dataset().column(tag), value);
  return rows;
}

TEST(Values, Num) {
  const std::pair<const char*, double> cases[] = {
      {"1,23,456.78", 123456.78}, {"-500", -500},       {"(-)1,000.00", -1000}, {"1,000.00 Dr", 1000},
      {"12 Nos", 12},             {"Rs. -12.5", -12.5}, {".5", 0.5},            {"1e3", 1},
      {"", 0},                    {"abc", 0},           {"1,00,000.00 (-)", -100000},
      {"12.50.3", 12.5},          {"( - ) 7", -7},      {"5.", 5},              {"-0", 0},
      {"-.5", -0.5},              {"Rs.500", 500},      {"Rs. .5", 0.5},        {"x.5", 5},
  };
  for (const auto& [text, value] : cases) EXPECT_DOUBLE_EQ(num(text), value) << text;
  EXPECT_TRUE(std::isinf(num(std::string(400, '9'))));
}

TEST(Values, FirstNumSkipsZeroForms) {
  Rows rows = voucherRow({{"VAMT", "0"}, {"VAMTT", "250"}, {"VAMTS", "300"}});
  auto [text, x] = firstNum(rows[0], {"VAMT", "VAMTT", "VAMTS"});
  EXPECT_EQ(text, "250");
  EXPECT_EQ(x, 250);
  auto none = firstNum(rows[0], {"VAMT", "VNARR"});
  EXPECT_EQ(none.first, "");
  EXPECT_EQ(none.second, 0);
}

TEST(Values, Amount) {
  struct Case {
    const char *a, *t, *s, *dc;
    double want;
  } cases[] = {
      {"-1500", "", "", "Dr", 1500},
      {"-1500", "", "", "", 1500},
      {"1500", "", "", "", -1500},
      {"1500", "", "", "Dr", 1500},
      {"-1500", "", "", "Cr", -1500},
      {"0", "", "1,500.00 Cr", "", -1500},
      {"", "", "1,500.00", "", -1500},
      {"0", "0", "0", "Dr", 0},
      {"250", "", "", "Debit", 250},
      {"", "", "1,500.00 Dr", "", 1500},
      {"", "", "1,500.00 Dr", " Cr ", -1500},  // the field wins over the suffix
      {"", "", "100 Cr.", "", -100},
      {"", "", "100Cr", "", -100},
      {"", "", "-100 Credit", "", 100},  // no suffix: a word, not a marker
      {"", "", "-100 DR \t", "", 100},
      {"", "", "-100 xcr", "", 100},
  };
  for (const Case& c : cases) {
    Rows rows = voucherRow({{"VAMT", c.a}, {"VAMTT", c.t}, {"VAMTS", c.s}, {"VAMTDC", c.dc}});
    EXPECT_DOUBLE_EQ(amount(rows[0], "VAMTDC", {"VAMT", "VAMTT", "VAMTS"}), c.want)
        << c.a << "|" << c.t << "|" << c.s << "|" << c.dc;
  }
}

TEST(Values, DrCrParts) {
  EXPECT_EQ(drcr(12.5).dr, 12.5);
  EXPECT_EQ(drcr(12.5).cr, 0);
  EXPECT_EQ(drcr(-3).dr, 0);
  EXPECT_EQ(drcr(-3).cr, 3);
  EXPECT_FALSE(std::signbit(drcr(0).cr));
  EXPECT_FALSE(std::signbit(drcr(-0.0).cr));
}

TEST(Values, IsoDate) {
  const std::pair<const char*, const char*> cases[] = {
      {"20240401", "2024-04-01"},  {"2024-4-1", "2024-04-01"},    {"1-Apr-2024", "2024-04-01"},
      {"01/04/24", "2024-04-01"},  {"1.4.2024", "2024-04-01"},    {"1 April 2024", "2024-04-01"},
      {"5-Sept-23", "2023-09-05"}, {"31-Feb-2024", "2024-02-31"}, {"12-13-2024", "2024-13-12"},
      {"1-Xyz-2024", "1-Xyz-2024"}, {"2024/04/01", "2024/04/01"}, {"1-Apr-999", "0999-04-01"},
      {"99999999", "9999-99-99"},  {"  1-Apr/2024\r\n", "2024-04-01"}, {"1234.567", "1234-.5-67"},
      {"1-Septembers-2024", "1-Septembers-2024"}, {"1-Decembers-2024", "2024-12-01"}, {"1-Ap-2024", "1-Ap-2024"}, {"", ""},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(isoDate(text), want) << text;
}

TEST(Values, ValidDate) {
  for (const char* ok : {"2024-02-29", "2100-12-31", "1950-01-01"}) EXPECT_TRUE(validDate(ok)) << ok;
  for (const char* bad : {"2023-02-29", "1949-12-31", "2101-01-01", "2024-4-01", "2024-04-31", "", "2024-04-01 "}) {
    EXPECT_FALSE(validDate(bad)) << bad;
  }
}

TEST(Values, FirstDate) {
  EXPECT_EQ(firstDate(voucherRow({{"VDATE", "20240401"}, {"VDATE2", "2-Apr-2024"}})[0], {"VDATE", "VDATE2"}),
            "2024-04-01");
  EXPECT_EQ(firstDate(voucherRow({{"VDATE2", "1-Apr-2024"}})[0], {"VDATE", "VDATE2"}), "2024-04-01");
  EXPECT_EQ(firstDate(voucherRow({{"VDATE", "99999999"}, {"VDATE2", "soon"}})[0], {"VDATE", "VDATE2"}), "");
}

TEST(Values, TallyDate) {
  const std::pair<const char*, const char*> cases[] = {
      {"2024-04-01", "1-Apr-2024"}, {"2024-12-05", "5-Dec-2024"}, {"2024-4-1", "2024-4-1"},
      {"2023-02-29", "2023-02-29"}, {"", ""},                     {"0999-01-31", "31-Jan-999"},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(tallyDate(text), want) << text;
}

}  // namespace

}  // namespace hisabot::intake
