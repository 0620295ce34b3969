// The data cache alone: what serves a plan, what a change of the books drops, and the memory bound.
#include "ask/data_cache.h"

#include <gtest/gtest.h>

#include "intake/body_stream.h"

namespace hisabot::ask {

namespace {

std::shared_ptr<const intake::Rows> rowsOf(const std::string& body) {
  intake::BodyDecoder decoder(body.size());
  decoder.feed(body);
  intake::datasetRows rows = decoder.finish();
  return std::make_shared<const intake::Rows>(std::move(rows.begin()->second));
}

// One voucher entry a month from April to March.
std::shared_ptr<const intake::Rows> yearOfVouchers() {
  std::string body = "<ENVELOPE>";
  for (int m = 0; m < 12; ++m) {
    int month = (3 + m) % 12 + 1, year = month >= 4 ? 2024 : 2025;
    char date[16];
    std::snprintf(date, sizeof date, "%04d%02d15", year, month);
    body += "<VCH><VDATE>" + std::string(date) + "</VDATE><VLEDGER>Sales</VLEDGER><VAMT>100</VAMT></VCH>";
  }
  return rowsOf(body + "</ENVELOPE>");
}

const auto kLedgers = rowsOf("<ENVELOPE><LED><LNAME>Cash</LNAME><LCLOSE>50</LCLOSE></LED></ENVELOPE>");
const BooksMarks kMarks{"Sharma Traders|2024-04-01", 500, 40};
const std::vector<std::string> kNeed = {"vouchers", "ledgers"};

TEST(DataCache, ServesItsOwnPeriodWholeAndAShorterOneOfEntriesByDate) {
  DataCache cache;
  auto year = yearOfVouchers();
  cache.store(kMarks, "2024-04-01", "2025-03-31", "vouchers", year, 1'000'000, "11:42");
  cache.store(kMarks, "2024-04-01", "2025-03-31", "ledgers", kLedgers, 1'000'000, "11:43");

  CacheHit same = cache.lookup(kMarks, "2024-04-01", "2025-03-31", kNeed);
  EXPECT_TRUE(same.missing.empty());
  EXPECT_EQ(same.rows["vouchers"], year);  // the held rows themselves, not a copy
  EXPECT_EQ(same.readAt, "11:42");

  // A quarter takes its three months of vouchers; the ledgers' balances are as on other days.
  CacheHit quarter = cache.lookup(kMarks, "2024-07-01", "2024-09-30", kNeed);
  EXPECT_EQ(quarter.missing, std::vector<std::string>{"ledgers"});
  ASSERT_TRUE(quarter.rows.count("vouchers"));
  EXPECT_EQ(quarter.rows["vouchers"]->size(), 3u);
  // The cut is kept: the same quarter again gets the same rows.
  EXPECT_EQ(cache.lookup(kMarks, "2024-07-01", "2024-09-30", kNeed).rows["vouchers"], quarter.rows["vouchers"]);

  // A period reaching past what was read is not covered.
  EXPECT_EQ(cache.lookup(kMarks, "2024-04-01", "2025-04-30", kNeed).missing, kNeed);
}

TEST(DataCache, AnyOtherMarkOrCompanyFindsNothing) {
  struct Case {
    const char* what;
    BooksMarks marks;
  };
  const Case cases[] = {
      {"an altered voucher", {kMarks.company, 501, 40}},
      {"an altered master", {kMarks.company, 500, 41}},
      {"a mark that went down (a restored backup)", {kMarks.company, 499, 40}},
      {"another company", {"Verma Stores|2024-04-01", 500, 40}},
      {"the same name with other books", {"Sharma Traders|2023-04-01", 500, 40}},
  };
  for (const Case& c : cases) {
    DataCache cache;
    cache.store(kMarks, "2024-04-01", "2025-03-31", "ledgers", kLedgers, 1'000'000, "11:42");
    CacheHit hit = cache.lookup(c.marks, "2024-04-01", "2025-03-31", {"ledgers"});
    EXPECT_TRUE(hit.rows.empty()) << c.what;
    EXPECT_EQ(hit.missing, std::vector<std::string>{"ledgers"}) << c.what;
    // A change drops the data for good; another company's lookup leaves it for when it comes back.
    bool kept = c.marks.company != kMarks.company;
    EXPECT_EQ(cache.lookup(kMarks, "2024-04-01", "2025-03-31", {"ledgers"}).missing.empty(), kept) << c.what;
  }
}

TEST(DataCache, TheOldestReadGoesFirstWhenTheBoundIsPassed) {
  DataCache cache;
  auto year = yearOfVouchers();
  const size_t bound = 2 * year->memoryBytes() + year->memoryBytes() / 2;
  cache.store(kMarks, "2024-04-01", "2025-03-31", "vouchers", year, 100, "10:00", bound);
  cache.store(kMarks, "2023-04-01", "2024-03-31", "vouchers", yearOfVouchers(), 100, "10:05", bound);
  cache.store(kMarks, "2022-04-01", "2023-03-31", "vouchers", yearOfVouchers(), 100, "10:10", bound);
  EXPECT_FALSE(cache.lookup(kMarks, "2024-04-01", "2025-03-31", {"vouchers"}).missing.empty());
  EXPECT_TRUE(cache.lookup(kMarks, "2023-04-01", "2024-03-31", {"vouchers"}).missing.empty());
  EXPECT_TRUE(cache.lookup(kMarks, "2022-04-01", "2023-03-31", {"vouchers"}).missing.empty());
  EXPECT_NE(cache.stateText().find("2 datasets of 1 company over 2 periods"), std::string::npos) << cache.stateText();

  // Rows larger than the whole bound are not kept at all.
  DataCache small;
  small.store(kMarks, "2024-04-01", "2025-03-31", "vouchers", year, 100, "10:00", year->memoryBytes() - 1);
  EXPECT_EQ(small.stateText(), "empty");
}

TEST(DataCache, MarksAreReadOnlyWhenAllAreThere) {
  struct Case {
    const char* company;
    const char* vch;
    const char* mst;
    bool read;
  };
  const Case cases[] = {
      {"Sharma Traders", "500", "40", true},   {"Sharma Traders", "0", "0", true},
      {"Sharma Traders", "", "40", false},     {"Sharma Traders", "500", "", false},
      {"Sharma Traders", "5,00", "40", false}, {"Sharma Traders", "-1", "40", false},
      {"Sharma Traders", "500 ", "40", false}, {"", "500", "40", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(booksMarks(c.company, "2024-04-01", c.vch, c.mst).has_value(), c.read)
        << c.company << " " << c.vch << " " << c.mst;
  }
}

}  // namespace

}  // namespace hisabot::ask
