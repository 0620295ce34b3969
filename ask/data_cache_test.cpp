// The data cache alone: what serves a plan, what a change of the books drops, and the memory bound.
#include "ask/data_cache.h"

#include <gtest/gtest.h>

#include "intake/body_stream.h"
#include "intake/snapshot.h"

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

const auto kLedgerRows = rowsOf("<ENVELOPE><LED><LNAME>Cash</LNAME><LCLOSE>50</LCLOSE></LED></ENVELOPE>");
const BooksMarks kMarks{"Sharma Traders|2024-04-01", 500, 40};
const std::vector<std::string> kNeed = {"vouchers", "ledgers"};

TEST(DataCache, ServesItsOwnPeriodWholeAndAShorterOneOfEntriesByDate) {
  DataCache cache;
  auto year = yearOfVouchers();
  cache.store(kMarks, "2024-04-01", "2025-03-31", "vouchers", year, 1'000'000, "11:42");
  cache.store(kMarks, "2024-04-01", "2025-03-31", "ledgers", kLedgerRows, 1'000'000, "11:43");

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
    cache.store(kMarks, "2024-04-01", "2025-03-31", "ledgers", kLedgerRows, 1'000'000, "11:42");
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

// A run's snapshot serves the next run on the same rows of the same books, or on rows it shares,
// one run at a time, and goes with anything that makes those rows stale.
TEST(DataCache, TheLastRunsSnapshotServesOnlyItsOwnRows) {
  DataCache cache;
  const HeldRows rows = {{"vouchers", yearOfVouchers()}, {"ledgers", kLedgerRows}};
  for (const auto& [name, held] : rows) cache.store(kMarks, "2024-04-01", "2025-03-31", name, held, 1'000'000, "11:42");
  auto built = [&] {
    intake::RowParts parts;
    for (const auto& [name, held] : rows) parts[name].push_back(held.get());
    auto snapshot = intake::buildDB(parts);
    EXPECT_TRUE(snapshot.ok());
    return std::move(snapshot).value();
  };
  cache.keepSnapshot(kMarks, rows, built());
  HeldRows equalCopies = rows;
  equalCopies["ledgers"] = std::make_shared<const intake::Rows>(*kLedgerRows);
  EXPECT_FALSE(cache.takeSnapshot(kMarks, {{"ledgers", equalCopies["ledgers"]}})) << "rows of another export";
  EXPECT_FALSE(cache.takeSnapshot({kMarks.company, 501, 40}, rows)) << "other marks";
  auto taken = cache.takeSnapshot(kMarks, rows);
  ASSERT_TRUE(taken);
  EXPECT_EQ(taken->rows, rows);
  EXPECT_FALSE(cache.takeSnapshot(kMarks, rows)) << "handed out twice";

  cache.keepSnapshot(kMarks, rows, std::move(taken->snapshot));
  // Another run's tables stand beside them; a run on other rows gets the one sharing the most.
  const HeldRows ledgersOnly = {{"ledgers", kLedgerRows}};
  cache.keepSnapshot(kMarks, ledgersOnly, built());
  EXPECT_NE(cache.stateText().find(", and the tables of 2 runs"), std::string::npos) << cache.stateText();
  for (const HeldRows& other : {equalCopies, HeldRows{{"vouchers", rows.at("vouchers")}}}) {
    auto nearest = cache.takeSnapshot(kMarks, other);
    ASSERT_TRUE(nearest);
    EXPECT_EQ(nearest->rows, rows);
    cache.keepSnapshot(kMarks, nearest->rows, std::move(nearest->snapshot));
  }
  auto exact = cache.takeSnapshot(kMarks, ledgersOnly);
  ASSERT_TRUE(exact);
  EXPECT_EQ(exact->rows, ledgersOnly) << "its own before one that also has its rows";
  EXPECT_TRUE(cache.takeSnapshot(kMarks, rows));
  cache.keepSnapshot(kMarks, rows, built());
  cache.store(kMarks, "2024-04-01", "2025-03-31", "ledgers", equalCopies["ledgers"], 1'000'000, "11:50");
  EXPECT_FALSE(cache.takeSnapshot(kMarks, rows)) << "its ledgers replaced";
  EXPECT_FALSE(cache.takeSnapshot(kMarks, ledgersOnly)) << "its ledgers replaced";

  cache.keepSnapshot(kMarks, equalCopies, built());
  cache.lookup({kMarks.company, 501, 40}, "2024-04-01", "2025-03-31", {"ledgers"});
  for (const auto& [name, held] : equalCopies) cache.store(kMarks, "2024-04-01", "2025-03-31", name, held, 1'000'000, "11:55");
  EXPECT_FALSE(cache.takeSnapshot(kMarks, equalCopies)) << "the books changed in between";

  // Counted toward the bound: it goes before any rows do.
  DataCache tight;
  const size_t bound = rows.at("vouchers")->memoryBytes() + kLedgerRows->memoryBytes() + built().memoryBytes() - 1;
  for (const auto& [name, held] : rows) tight.store(kMarks, "2024-04-01", "2025-03-31", name, held, 100, "11:42", bound);
  tight.keepSnapshot(kMarks, rows, built());
  EXPECT_FALSE(tight.takeSnapshot(kMarks, rows));
  EXPECT_TRUE(tight.lookup(kMarks, "2024-04-01", "2025-03-31", {"vouchers", "ledgers"}).missing.empty());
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
