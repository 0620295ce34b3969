// End to end without an AI provider: reports narrowed to the party or item a command names.
#include "tests/e2e/e2e_fixture.h"
#include "tools/company/company.h"

namespace hisabot::e2e {

namespace {

// A statement's balance cell ("1,500.00 Dr"), debit positive.
company::Paise balance(const std::vector<std::string>& row) {
  // Column 6 holds the running balance. The last three characters are cut: "1,500.00 Dr" gives
  // 150000, and "1,500.00 Cr" gives -150000.
  const std::string& cell = row[6];
  if (cell.empty()) return 0;
  company::Paise amount = paiseOf(cell.substr(0, cell.size() - 3));
  return cell.ends_with(" Cr") ? -amount : amount;
}

// A name not found returns a shared empty row, so a caller's .at() throws std::out_of_range rather
// than reading a cell that is not there.
const std::vector<std::string>& rowOf(const standin::ResultScreen& s, const std::string& first) {
  static const std::vector<std::string> none;
  for (const auto& row : s.rows) {
    if (row[0] == first) return row;
  }
  return none;
}

TEST_F(EndToEnd, LedgerStatementRunsFromItsOpeningToTheDebtorsFigure) {
  ASSERT_NO_FATAL_FAILURE(startBridge());
  auto t = tally();
  auto statement = t->ask("Patel ka hisaab dikhao");
  ASSERT_TRUE(statement.ok()) << statement.error().msg;
  SCOPED_TRACE(standin::drawScreen(statement.value()));
  EXPECT_EQ(statement.value().title, "Ledger Statement: Patel Super Mart   [1-Apr-2024 to 31-Mar-2025]");
  const auto& rows = statement.value().rows;
  ASSERT_GE(rows.size(), 3u);
  // Column 3 holds the narration; the first row is the opening and the last is the closing.
  EXPECT_EQ(rows.front()[3], "Opening Balance");
  EXPECT_EQ(rows.back()[3], "Closing Balance");
  EXPECT_EQ(balance(rows.front()), company::sampleCompany().ledger("Patel Super Mart")->opening);
  company::Paise running = balance(rows.front());
  // Only the middle rows are entries. Each one adds its debit (column 4) and subtracts its credit
  // (column 5), and its balance cell has to show the sum so far.
  for (size_t i = 1; i + 1 < rows.size(); ++i) {
    running += paiseOf(rows[i][4]) - paiseOf(rows[i][5]);
    ASSERT_EQ(balance(rows[i]), running) << i;
  }
  EXPECT_EQ(balance(rows.back()), running);

  auto debtors = t->runReady("debtors");
  ASSERT_TRUE(debtors.ok());
  // The closing balance has to equal Patel's outstanding amount in column 2 of the debtors report.
  EXPECT_EQ(balance(rows.back()), paiseOf(rowOf(debtors.value(), "Patel Super Mart").at(2)));

  // A named month opens with every entry before it.
  auto june = t->ask("june 2024 ka patel ka khata");
  ASSERT_TRUE(june.ok()) << june.error().msg;
  const company::Company& c = company::sampleCompany();
  // The expected June opening is the ledger's opening plus every entry dated before June. ISO
  // dates compare correctly as strings: "2024-05-31" < "2024-06-01".
  company::Paise before = c.ledger("Patel Super Mart")->opening;
  for (const auto& v : c.vouchers) {
    for (const auto& e : v.entries) {
      if (e.ledger == "Patel Super Mart" && v.date < "2024-06-01") before += e.amount;
    }
  }
  EXPECT_EQ(june.value().title, "Ledger Statement: Patel Super Mart   [1-Jun-2024 to 30-Jun-2024]");
  // The statement's opening row has to carry that whole earlier history.
  EXPECT_EQ(balance(june.value().rows.front()), before);
}

TEST_F(EndToEnd, RegisterOfOnePartyAddsUpToItsPartyWiseRow) {
  ASSERT_NO_FATAL_FAILURE(startBridge());
  auto t = tally();
  auto register_ = t->ask("verma stores ka gst sales register");
  ASSERT_TRUE(register_.ok()) << register_.error().msg;
  SCOPED_TRACE(standin::drawScreen(register_.value()));
  EXPECT_EQ(register_.value().title, "GST Sales Register (invoice-wise): Verma Stores   [1-Apr-2024 to 31-Mar-2025]");
  ASSERT_GE(register_.value().rows.size(), 3u);
  EXPECT_EQ(register_.value().rows.back()[0], "Total");
  company::Paise total = 0;
  // Every row but the last Total row has to be one of Verma Stores' invoices.
  for (size_t i = 0; i + 1 < register_.value().rows.size(); ++i) {
    EXPECT_EQ(register_.value().rows[i][columnOf(register_.value(), "Party")], "Verma Stores");
    total += paiseOf(register_.value().rows[i][columnOf(register_.value(), "Total")]);
  }
  // The Total row has to equal the sum of the invoice totals exactly.
  EXPECT_EQ(paiseOf(register_.value().rows.back()[columnOf(register_.value(), "Total")]), total);
  auto summary = t->runReady("gst_party_sales");
  ASSERT_TRUE(summary.ok());
  // The party-wise summary may differ by up to one paisa per row: with 12 rows, by up to 12 paise.
  EXPECT_NEAR(total, paiseOf(rowOf(summary.value(), "Verma Stores").at(columnOf(summary.value(), "Total"))),
              register_.value().rows.size());
}

TEST_F(EndToEnd, ItemWordsNarrowItemReports) {
  ASSERT_NO_FATAL_FAILURE(startBridge());
  auto t = tally();
  auto whole = t->runReady("sales_item");
  auto basmati = t->ask("basmati ki item wise bikri");
  ASSERT_TRUE(whole.ok() && basmati.ok()) << basmati.error().msg;
  SCOPED_TRACE(standin::drawScreen(basmati.value()));
  // Only one item matches, and its row has to be identical to that item's row in the full
  // item-wise report.
  ASSERT_EQ(basmati.value().rows.size(), 1u);
  EXPECT_EQ(basmati.value().rows[0], rowOf(whole.value(), "Basmati Rice 25 Kg"));

  auto stock = t->ask("sugar ka stock");
  ASSERT_TRUE(stock.ok());
  EXPECT_EQ(firstColumn(stock.value()), std::vector<std::string>{"Sugar 50 Kg"});
}

// Shopkeepers ask in whole sentences, in either script, and carry on from the
// last answer with a new name or period.
TEST_F(EndToEnd, SentencesDevanagariNamesAndFollowUps) {
  ASSERT_NO_FATAL_FAILURE(startBridge());
  auto t = tally();
  struct Step {
    const char* command;
    const char* title;
  } steps[] = {
      {"Verma Stores ka hisaab zara bhejo", "Ledger Statement: Verma Stores   [1-Apr-2024 to 31-Mar-2025]"},
      {"शर्मा किराना का खाता", "Ledger Statement: Sharma Kirana Stores   [1-Apr-2024 to 31-Mar-2025]"},
      {"Deccan Foods se kitni kharid hui thi",
       "GST Purchase Register (invoice-wise): Deccan Foods Wholesale   [1-Apr-2024 to 31-Mar-2025]"},
      {"aur june 2024 mein?",
       "GST Purchase Register (invoice-wise): Deccan Foods Wholesale (as before, new period)   [1-Jun-2024 to "
       "30-Jun-2024]"},
      {"ab sirf Gujarat Agro ka",
       "GST Purchase Register (invoice-wise): Gujarat Agro Suppliers (as before, new name)   [1-Jun-2024 to "
       "30-Jun-2024]"},
  };
  // All steps share one Tally session, so the last two steps depend on the steps before them. "aur
  // june 2024 mein?" keeps the party and changes the period. The step after it keeps the period
  // and changes the party.
  for (const Step& step : steps) {
    auto s = t->ask(step.command);
    ASSERT_TRUE(s.ok()) << s.error().msg;
    SCOPED_TRACE(standin::drawScreen(s.value()));
    EXPECT_EQ(s.value().status, "OK") << step.command;
    EXPECT_EQ(s.value().title, step.title) << step.command;
  }
}

TEST_F(EndToEnd, NamesThatFitSeveralOrNoneNeverFailTheRun) {
  ASSERT_NO_FATAL_FAILURE(startBridge());
  auto t = tally();
  auto which = t->ask("kirana ka khata");
  ASSERT_TRUE(which.ok()) << which.error().msg;
  EXPECT_EQ(which.value().status, "OK");
  ASSERT_FALSE(which.value().rows.empty());
  // An ambiguous name still runs: the first cell lists the matching ledgers to choose from.
  EXPECT_EQ(which.value().rows[0][0], "Which one? Ramesh Kirana, Sharma Kirana Stores");

  std::string devanagari;
  for (int i = 0; i < 50; ++i) devanagari += "शर्मा";  // 250 letters
  // The message says first that the name was not found, in the command's script.
  const std::pair<std::string, std::string> unknown[] = {
      {"O'Brien 100% pure_ghee", "No party or item named 'o brien 100 pure ghee' was found; showing all ledgers."},
      {"x' OR '1'='1", "No party or item named 'x or 1 1' was found; showing all ledgers."},
      {devanagari, "नाम की कोई पार्टी या आइटम नहीं मिला; सभी खातों के आँकड़े दिखाए जा रहे हैं।"}};
  // Unknown names are echoed back lowercased, with punctuation turned into spaces. The run then
  // falls back to the trial balance, so none of these inputs makes it fail.
  for (const auto& [name, message] : unknown) {
    auto s = t->ask("hisaab " + name);  // the add-on keeps the first 250 letters
    ASSERT_TRUE(s.ok()) << s.error().msg;
    SCOPED_TRACE(standin::drawScreen(s.value()));
    EXPECT_EQ(s.value().status, "OK");
    // The title is compared only up to the three spaces and bracket that open the period.
    EXPECT_EQ(s.value().title.substr(0, s.value().title.find("   [")), "Trial Balance (ledger-wise)");
    // Checked with find, because the Devanagari message is expected to contain the not-found
    // sentence rather than begin with it.
    EXPECT_NE(s.value().message.find(message), std::string::npos) << s.value().message;
  }
}

}  // namespace

}  // namespace hisabot::e2e
