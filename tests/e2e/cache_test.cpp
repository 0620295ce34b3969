// End to end with the data the bridge keeps between commands: answers from it equal fresh ones, and
// any change of the books, another company, another period or a word asking for fresh data reads Tally again.
#include <map>
#include <set>

#include "base/text.h"
#include "planner/ready_reports.h"
#include "tests/e2e/e2e_fixture.h"
#include "tools/company/company.h"

namespace hisabot::e2e {

namespace {

using standin::ResultScreen;

constexpr const char* kCachedNote = "Using the data read from Tally at ";

size_t dataPosts(const standin::TallySide& t) {
  size_t n = 0;
  for (const auto& x : t.exchanged()) n += x.url.find("/data?") != std::string::npos;
  return n;
}

// The datasets a ready-made report exports: its own, groups beside ledgers; or only those without
// dates of their own, when the vouchers come from a longer period already read.
size_t exportsOf(const planner::ReadyReport& r, bool undatedOnly = false) {
  std::set<std::string> need(r.Need.begin(), r.Need.end());
  if (need.count("ledgers")) need.insert("groups");
  if (undatedOnly) {
    need.erase("vouchers");
    need.erase("inventory");
  }
  return need.size();
}

// The message line without the sentence saying when the data was read; the run's own notes
// (columns left out, rows cut) follow it.
std::string withoutCachedNote(std::string message) {
  size_t at = message.find(kCachedNote);
  if (at == std::string::npos) return message;
  size_t end = message.find('.', at);
  message.erase(at, end == std::string::npos ? std::string::npos : end + 1 - at);
  if (size_t gap = message.find("    "); gap != std::string::npos) message.erase(gap, 2);
  return std::string(trimAsciiSpace(message));
}

// The same report, with the cached answer's message line naming when the data was read.
void expectSameReport(const ResultScreen& fresh, const ResultScreen& cached) {
  EXPECT_EQ(cached.status, fresh.status);
  EXPECT_EQ(cached.title, fresh.title);
  EXPECT_EQ(cached.cols, fresh.cols);
  EXPECT_EQ(cached.headings, fresh.headings);
  EXPECT_EQ(cached.classes, fresh.classes);
  EXPECT_EQ(cached.rows, fresh.rows);
  EXPECT_EQ(withoutCachedNote(cached.message), fresh.message) << cached.message;
  EXPECT_NE(cached.message.find(kCachedNote), std::string::npos) << cached.message;
}

TEST_F(EndToEnd, EveryReportFromTheCacheEqualsAFreshExport) {
  ASSERT_NO_FATAL_FAILURE(startBridge());
  company::Company books = company::sampleCompany();
  standin::TallyOptions quarter;
  quarter.from = "2024-07-01";
  quarter.to = "2024-09-30";
  std::map<std::string, ResultScreen> freshOf;
  for (const auto& r : planner::readyReports()) {
    SCOPED_TRACE(r.ID);
    ++books.altVchId;  // books the bridge has not seen: the first command reads them all
    auto year = tally({}, books);
    auto fresh = year->runReady(r.ID);
    ASSERT_TRUE(fresh.ok()) << fresh.error().msg;
    freshOf[r.ID] = fresh.value();
    EXPECT_EQ(dataPosts(*year), exportsOf(r));
    EXPECT_EQ(fresh.value().message.find(kCachedNote), std::string::npos);
    auto again = year->runReady(r.ID);
    ASSERT_TRUE(again.ok()) << again.error().msg;
    EXPECT_EQ(dataPosts(*year), 0u);
    expectSameReport(fresh.value(), again.value());

    // The quarter's vouchers are cut from the year's; balances as on its days come from Tally.
    auto cut = tally(quarter, books)->runReady(r.ID);
    ++books.altVchId;
    auto freshQuarter = tally(quarter, books);
    auto uncut = freshQuarter->runReady(r.ID);
    ASSERT_TRUE(cut.ok() && uncut.ok()) << cut.error().msg << uncut.error().msg;
    EXPECT_EQ(dataPosts(*freshQuarter), exportsOf(r));
    if (exportsOf(r, true) < exportsOf(r)) expectSameReport(uncut.value(), cut.value());
    else EXPECT_EQ(cut.value().rows, uncut.value().rows);
  }

  // One report after another on the same books: each run's tables are made from an earlier run's
  // where they share rows, and read as the fresh ones did.
  ++books.altVchId;
  auto session = tally({}, books);
  for (const auto& r : planner::readyReports()) {
    SCOPED_TRACE(r.ID + " after the others");
    auto later = session->runReady(r.ID);
    ASSERT_TRUE(later.ok()) << later.error().msg;
    const ResultScreen& fresh = freshOf.at(r.ID);
    EXPECT_EQ(later.value().title, fresh.title);
    EXPECT_EQ(later.value().headings, fresh.headings);
    EXPECT_EQ(later.value().rows, fresh.rows);
  }
}

// An entry altered in Tally between two commands shows at the second: the rent paid once more.
TEST_F(EndToEnd, AnAlteredEntryShowsAtTheNextCommand) {
  ASSERT_NO_FATAL_FAILURE(startBridge());
  auto t = tally();
  auto rentRow = [](const ResultScreen& s) {
    for (const auto& row : s.rows) {
      if (row[0] == "Rent") return paiseOf(row[columnOf(s, "Amount")]);
    }
    ADD_FAILURE() << "no Rent row";
    return company::Paise{0};
  };
  auto before = t->runReady("expenses");
  ASSERT_TRUE(before.ok()) << before.error().msg;
  const company::Voucher* rent = nullptr;
  for (const auto& v : t->company().vouchers) {
    if (!rent && v.party == "Rent") rent = &v;
  }
  ASSERT_NE(rent, nullptr);
  company::Paise paid = 0;
  for (const auto& e : rent->entries) paid += e.ledger == "Rent" ? e.amount : 0;
  ASSERT_GT(paid, 0);
  ASSERT_TRUE(t->alterVoucher(rent->number).ok());

  auto after = t->runReady("expenses");
  ASSERT_TRUE(after.ok()) << after.error().msg;
  EXPECT_EQ(dataPosts(*t), 2u);  // ledgers and groups read again
  EXPECT_EQ(after.value().message.find(kCachedNote), std::string::npos);
  EXPECT_EQ(rentRow(after.value()), rentRow(before.value()) + paid);
}

// What reads Tally again although the period was read: a word asking for it, another company, a
// period the data read does not cover.
TEST_F(EndToEnd, WhatReadsTallyAgain) {
  ASSERT_NO_FATAL_FAILURE(startBridge());
  company::Company other = company::sampleCompany();
  other.name = "Verma Traders";
  standin::TallyOptions halfYear;
  halfYear.from = "2024-10-01";
  halfYear.to = "2025-04-30";  // past the year read
  struct Case {
    const char* what;
    std::string command;
    standin::TallyOptions options;
    const company::Company* books;
    size_t posts;
  };
  const Case cases[] = {
      {"the same command", "day book", {}, &company::sampleCompany(), 0},
      {"a word asking for fresh data", "day book refresh", {}, &company::sampleCompany(), 1},
      {"the Hindi word", "डे बुक ताज़ा", {}, &company::sampleCompany(), 1},
      {"another company", "day book", {}, &other, 1},
      {"a period past the one read", "day book", halfYear, &company::sampleCompany(), 1},
  };
  auto first = tally()->ask("day book");
  ASSERT_TRUE(first.ok()) << first.error().msg;
  for (const Case& c : cases) {
    auto t = tally(c.options, *c.books);
    auto s = t->ask(c.command);
    ASSERT_TRUE(s.ok()) << c.what << ": " << s.error().msg;
    EXPECT_EQ(s.value().title.rfind("Day Book", 0), 0u) << c.what << ": " << s.value().title;
    EXPECT_EQ(dataPosts(*t), c.posts) << c.what;
  }
}

// Check Setup reads every dataset whatever is kept, and says what is kept.
TEST_F(EndToEnd, CheckSetupListsTheDataKept) {
  ASSERT_NO_FATAL_FAILURE(startBridge());
  auto t = tally();
  ASSERT_TRUE(t->runReady("debtors").ok());
  auto s = t->checkSetup();
  ASSERT_TRUE(s.ok()) << s.error().msg;
  EXPECT_EQ(dataPosts(*t), 6u);
  bool listed = false;
  for (const auto& row : s.value().rows) {
    if (row[0] != "Change marks (/plan)") continue;
    listed = true;
    EXPECT_EQ(row[1], "passed");
    EXPECT_NE(row[2].find(", data kept: 2 datasets of 1 company over 1 period"), std::string::npos) << row[2];
  }
  EXPECT_TRUE(listed) << standin::drawScreen(s.value());
}

}  // namespace

}  // namespace hisabot::e2e
