// The Total row: which columns it sums, where its label goes, and when there is none.
#include "grid/totals.h"

#include <gtest/gtest.h>

namespace hisabot::grid {

namespace {

QueryResult billsResult() {
  return {{"Party", "Bills", "Debit", "Credit", "Overdue Days"},
          {{std::string("Sharma"), int64_t{2}, 0.1, 0.0, int64_t{30}},
           {std::string("Gupta"), int64_t{3}, 0.2, 1500.55, int64_t{45}},
           {std::string("Verma"), int64_t{1}, std::monostate{}, 0.0, int64_t{5}}},
          false};
}

}  // namespace

TEST(AppendTotal, SumsTheNamedColumnsUnderOneLabel) {
  QueryResult r = billsResult();
  appendTotal(r, {"Bills", "Debit", "Credit"}, false);
  ASSERT_EQ(r.rows.size(), 4u);
  const ValueRow& total = r.rows.back();
  EXPECT_EQ(total[0], Value(std::string("Total")));
  EXPECT_EQ(total[1], Value(int64_t{6}));
  EXPECT_EQ(total[2], Value(0.3));  // kept to the paisa: 0.1 + 0.2 would be 0.30000000000000004
  EXPECT_EQ(total[3], Value(1500.55));
  EXPECT_EQ(total[4], Value());  // days do not add up
}

TEST(AppendTotal, LabelGoesToTheFirstColumnNotSummed) {
  QueryResult r{{"Month", "Sales"}, {{std::string("2024-04"), 10.0}, {std::string("2024-05"), 2.0}}, false};
  appendTotal(r, {"Month"}, false);  // a summed first column moves the label right
  EXPECT_EQ(r.rows.back()[1], Value(std::string("Total")));
}

TEST(AppendTotal, NoTotalOfNothingOfOneRowOrOfPart) {
  QueryResult empty{{"Party", "Debit"}, {}, false};
  appendTotal(empty, {"Debit"}, false);
  EXPECT_TRUE(empty.rows.empty());

  QueryResult one{{"Party", "Debit"}, {{std::string("Sharma"), 5.0}}, false};
  appendTotal(one, {"Debit"}, false);
  EXPECT_EQ(one.rows.size(), 1u);

  QueryResult cut = billsResult();
  appendTotal(cut, {"Debit"}, true);
  EXPECT_EQ(cut.rows.size(), 3u);

  QueryResult unnamed = billsResult();
  appendTotal(unnamed, {"Amount"}, false);
  EXPECT_EQ(unnamed.rows.size(), 3u);
}

}  // namespace hisabot::grid
