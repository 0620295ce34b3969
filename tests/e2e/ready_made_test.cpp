// End to end without an AI provider: the ready-made menus, plain-words commands, periods, encodings and ERR replies.
#include <cmath>
#include <map>
#include <set>
#include <thread>

#include "base/utf8.h"
#include "planner/ready_reports.h"
#include "platform/platform.h"
#include "tests/e2e/e2e_fixture.h"
#include "tools/company/company.h"
#include "tools/standin/company_view.h"
#include "tools/standin/tally_xml.h"

namespace hisabot::e2e {

namespace {

using standin::ResultScreen;

std::string pathOf(const std::string& url) {
  size_t slash = url.find('/', url.find("//") + 2);
  return url.substr(slash, url.find('?') == std::string::npos ? std::string::npos : url.find('?') - slash);
}

// Each exchange becomes its path followed by its error text, so an exchange that failed no longer
// equals a plain path and makes the list comparisons below fail.
std::vector<std::string> paths(const standin::TallySide& t) {
  std::vector<std::string> out;
  for (const auto& x : t.exchanged()) out.push_back(pathOf(x.url) + x.error);
  return out;
}

// The datasets a ready-made plan sends: its list, and groups after ledgers.
size_t sendsFor(const planner::ReadyReport& r) {
  // The set drops repeated names; ledgers also bring groups, so a Need of {"vouchers", "ledgers"}
  // counts 3 datasets, the three /data posts seen for gst_sales.
  std::set<std::string> need(r.Need.begin(), r.Need.end());
  if (need.count("ledgers")) need.insert("groups");
  return need.size();
}

// The menu codes must be the same set as the planner's ready-made IDs, and each report must run to
// a screen with rows, a dated title and the exchange sequence /plan, one /data per dataset, /run,
// /rows.
TEST_F(EndToEnd, EveryMenuReportShowsRowsOnTheSampleCompany) {
  ASSERT_NO_FATAL_FAILURE(startBridge());
  auto t = tally({.addon = standin::addonWithoutMarks()});  // every report exports its own datasets
  std::set<std::string> codes, ids;
  for (const auto& code : t->menuCodes()) codes.insert(code);
  for (const auto& r : planner::readyReports()) ids.insert(r.ID);
  EXPECT_EQ(codes, ids);
  // The set comparison alone would pass with both sides empty; the fixed count of 36 guards
  // against that.
  ASSERT_EQ(ids.size(), 36u);

  // Balances are titled with the day they stand on, reports of entries with their range.
  const std::set<std::string> asOn{"debtors",     "creditors",   "bills_recv", "bills_pay", "bills_all",
                                   "bills_overdue", "ageing_recv", "ageing_pay", "stock",     "cashbank",
                                   "groups",      "ledgers",     "bs",         "gst_ledgers", "gst_nogstin"};
  for (const auto& r : planner::readyReports()) {
    // exchanged() is read per report, so each iteration sees only this run's exchanges.
    auto s = t->runReady(r.ID);
    ASSERT_TRUE(s.ok()) << r.ID << ": " << s.error().msg;
    SCOPED_TRACE(r.ID + "\n" + standin::drawScreen(s.value()));
    EXPECT_EQ(s.value().status, "OK");
    EXPECT_EQ(s.value().command, "Ready-made report");
    // Reports listed in asOn carry the year's last day; every other report carries the full year's
    // range.
    EXPECT_EQ(s.value().title, r.Title + (asOn.count(r.ID) ? "   [as on 31-Mar-2025]" : "   [1-Apr-2024 to 31-Mar-2025]"));
    EXPECT_NE(s.value().rowCount, "0");
    // rowCount arrives as text, so the number of drawn rows is turned into a string before
    // comparing.
    EXPECT_EQ(std::to_string(s.value().rows.size()), s.value().rowCount);
    EXPECT_FALSE(s.value().headings[0].empty());
    auto sent = paths(*t);
    // /plan, /run and /rows are the least any report sends; whatever lies between them is /data
    // posts.
    ASSERT_GE(sent.size(), 3u);
    EXPECT_EQ(sent.front(), "/plan");
    EXPECT_EQ(std::vector<std::string>(sent.end() - 2, sent.end()), (std::vector<std::string>{"/run", "/rows"}));
    // Taking away those three leaves the /data count, which must equal the datasets the plan
    // needs, with groups added after ledgers.
    EXPECT_EQ(sent.size() - 3, sendsFor(r));
  }
}

// Counts characters rather than bytes by stepping over each decoded rune's width, so "₹5", four
// bytes, counts as 2.
size_t chars(const std::string& s) {
  size_t n = 0;
  for (size_t pos = 0; pos < s.size(); ++n) pos += decodeRune(s, pos).width;
  return n;
}

// The cells the screen cuts when it is the fixed columns' 118 characters plus the fill column's longest
// cell; long free texts (a narration, a note) may be cut.
std::vector<std::string> cutCells(const ResultScreen& s) {
  // fill is the widest cell in any "F"-class column, plus one for the separator when that column
  // is not the first; the screen width is widened by it so that column is never what runs out of
  // room.
  int fill = 0;
  for (size_t c = 0; c < s.classes.size(); ++c) {
    if (s.classes[c] != "F") continue;
    for (const auto& row : s.rows) fill = std::max(fill, static_cast<int>(chars(row[c])) + (c > 0));
  }
  std::vector<std::string> cut;
  // Columns are laid out on the wider screen, and each one's width is compared with the cells it
  // must hold.
  for (const auto& col : standin::visibleColumns(s, standin::kScreenWidth + fill)) {
    const std::string& heading = s.headings[col.index];
    // Narration and Note are free text that may be cut, so they are never reported.
    if (heading == "Narration" || heading == "Note") continue;
    // A column after the first gives one character to its separator, so a width of 12 at index 3
    // shows 11 characters and a cell of 12 counts as cut.
    size_t shown = static_cast<size_t>(col.width - (col.index > 0));
    for (const auto& row : s.rows) {
      if (chars(row[col.index]) > shown) cut.push_back(heading + ": " + row[col.index]);
    }
  }
  return cut;
}

// Twenty times the sample company: its amounts run to crores and its voucher numbers carry a copy mark.
TEST_F(EndToEnd, EveryReportShowsItsCellsWholeOnALargerCompany) {
  ASSERT_NO_FATAL_FAILURE(startBridge());
  // The scaled company reaches crore amounts and longer voucher numbers, which tests whether the
  // column widths still hold whole cells.
  company::Company large = standin::scaledCompany(company::sampleCompany(), 20);
  auto t = standin::TallySide::open(large, {.bridge = kBridge, .today = kToday});
  ASSERT_TRUE(t.ok()) << t.error().msg;
  for (const auto& code : t.value()->menuCodes()) {
    auto s = t.value()->runReady(code);
    ASSERT_TRUE(s.ok()) << code << ": " << s.error().msg;
    SCOPED_TRACE(code + "\n" + standin::drawScreen(s.value()));
    EXPECT_EQ(s.value().status, "OK");
    EXPECT_EQ(cutCells(s.value()), std::vector<std::string>{});
    // At the plain screen width, every column the screen claims must also be laid out.
    EXPECT_EQ(standin::visibleColumns(s.value(), standin::kScreenWidth).size(), static_cast<size_t>(s.value().cols));
  }
}

TEST_F(EndToEnd, DatasetsGoInTheAddOnsFixedOrder) {
  ASSERT_NO_FATAL_FAILURE(startBridge());
  auto t = tally();
  // Keeping the bodies lets the checks below look inside each /data post.
  t->keepBodies = true;
  ASSERT_TRUE(t->runReady("gst_sales").ok());
  // The plan names vouchers before ledgers; Tally sends groups, ledgers, then vouchers.
  EXPECT_EQ(paths(*t), (std::vector<std::string>{"/plan", "/data", "/data", "/data", "/run", "/rows"}));
  const char* rowElements[] = {"<GRP>", "<LED>", "<VCH>"};
  // exchanged()[0] is /plan, so entries 1 to 3 are the /data posts, and each must carry the row
  // element of groups, ledgers and vouchers in that order.
  for (size_t i = 0; i < 3; ++i) EXPECT_NE(t->exchanged()[i + 1].body.find(rowElements[i]), std::string::npos) << i;
  const company::Company& c = company::sampleCompany();
  size_t entries = 0;
  // The log counts voucher entries, not vouchers, and only from vouchers whose counts() holds; a
  // voucher for which it is false adds nothing.
  for (const auto& v : c.vouchers) entries += v.counts() ? v.entries.size() : 0;
  std::string received = "  data received: groups=" + std::to_string(c.groups.size()) +
                         ", ledgers=" + std::to_string(c.ledgers.size()) + ", vouchers=" + std::to_string(entries);
  EXPECT_NE(log().find(received), std::string::npos) << log();
}

// The reference uses the default body style; every other encoding, byte-order mark, declaration
// and indentation must decode to exactly the same rows.
TEST_F(EndToEnd, BodiesInEveryEncodingAndLayoutGiveTheSameGrid) {
  ASSERT_NO_FATAL_FAILURE(startBridge());
  auto reference = tally()->runReady("gst_sales");
  ASSERT_TRUE(reference.ok()) << reference.error().msg;
  struct Case {
    const char* name;
    standin::BodyStyle style;
  };
  const Case cases[] = {
      {"compact UTF-8", {.indent = false}},
      {"UTF-8 with mark and declaration", {.bom = true, .declaration = true}},
      {"UTF-16LE with mark", {.utf16 = true, .bom = true}},
      {"UTF-16LE without mark, compact", {.indent = false, .utf16 = true}},
      {"UTF-16LE with declaration", {.utf16 = true, .bom = true, .declaration = true}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto s = tally({.style = c.style})->runReady("gst_sales");
    ASSERT_TRUE(s.ok()) << s.error().msg;
    EXPECT_EQ(s.value().rowCount, reference.value().rowCount);
    EXPECT_EQ(s.value().rows, reference.value().rows);
  }
}

// English, Hinglish and Hindi phrases must each reach their ready-made report without a provider,
// shown by the title and a non-zero row count.
TEST_F(EndToEnd, PlainWordsCommandsFindTheirReports) {
  ASSERT_NO_FATAL_FAILURE(startBridge());
  auto t = tally();
  struct Case {
    const char* command;
    const char* title;
  };
  const Case cases[] = {
      {"sundry debtors ka outstanding dikhao", "Debtors Outstanding (receivable)   [as on 31-Mar-2025]"},
      {"creditors ko kitna dena hai", "Creditors Outstanding (payable)   [as on 31-Mar-2025]"},
      {"GST sales register", "GST Sales Register (invoice-wise)   [1-Apr-2024 to 31-Mar-2025]"},
      {"item wise bikri", "Item-wise Sales   [1-Apr-2024 to 31-Mar-2025]"},
      {"show sales", "Month-wise Sales   [1-Apr-2024 to 31-Mar-2025]"},
      {"overdue bills", "Overdue Bills   [as on 31-Mar-2025]"},
      {"पुराना बकाया", "Ageing - Receivable   [as on 31-Mar-2025]"},
      {"cash aur bank balance", "Cash & Bank Balances   [as on 31-Mar-2025]"},
      {"Stock summary dikhao", "Stock Summary   [as on 31-Mar-2025]"},
  };
  for (const auto& c : cases) {
    auto s = t->ask(c.command);
    ASSERT_TRUE(s.ok()) << s.error().msg;
    SCOPED_TRACE(standin::drawScreen(s.value()));
    EXPECT_EQ(s.value().command, c.command);
    EXPECT_EQ(s.value().title, c.title);
    EXPECT_NE(s.value().rowCount, "0");
  }

  // A phrase that matches no report gets an Answer screen saying a provider is needed.
  auto help = t->ask("namaste, kaise ho");
  ASSERT_TRUE(help.ok());
  EXPECT_EQ(help.value().headings[0], "Answer");
  ASSERT_FALSE(help.value().rows.empty());
  EXPECT_EQ(help.value().rows[0][0], "This command needs an AI provider.");
  // The list holds only this command's exchanges, and no /data post is sent because the answer
  // needs no dataset.
  EXPECT_EQ(paths(*t), (std::vector<std::string>{"/plan", "/run", "/rows"}));
}

TEST_F(EndToEnd, TallysPeriodDrivesTheExportsAndComesBack) {
  ASSERT_NO_FATAL_FAILURE(startBridge());
  // The period set in Tally must reach the exports, the day book's title and the dates of its
  // rows.
  auto june = tally({.from = "2024-06-01", .to = "2024-06-30"});
  auto book = june->runReady("daybook");
  ASSERT_TRUE(book.ok()) << book.error().msg;
  EXPECT_EQ(book.value().title, "Day Book   [1-Jun-2024 to 30-Jun-2024]");
  ASSERT_FALSE(book.value().rows.empty());
  std::vector<std::string> dates = firstColumn(book.value());
  // The last row is the Total row, which has no date, so it is checked and then removed before the
  // month test.
  EXPECT_EQ(dates.back(), "Total");
  dates.pop_back();
  for (const auto& date : dates) EXPECT_TRUE(date.ends_with("-Jun-2024")) << date;
  EXPECT_EQ(june->periodFrom(), "2024-06-01");
  EXPECT_EQ(june->periodTo(), "2024-06-30");

  // Balances are as on the period's end.
  auto early = june->runReady("debtors");
  // The default period ends at the year's close, so debtors at the end of June must differ from
  // debtors at year end.
  auto yearEnd = tally()->runReady("debtors");
  ASSERT_TRUE(early.ok() && yearEnd.ok());
  EXPECT_NE(early.value().rows, yearEnd.value().rows);
}

// A named period is the plan's period; expenses then are that period's entries,
// not the balance carried from the start of the year.
TEST_F(EndToEnd, ANamedMonthBringsItsOwnPeriodAndItsOwnExpenses) {
  ASSERT_NO_FATAL_FAILURE(startBridge());
  // A period named in the command applies to that plan alone; Tally's own period must return
  // afterwards.
  auto t = tally();
  auto june = t->ask("june 2024 ke kharche");
  ASSERT_TRUE(june.ok()) << june.error().msg;
  SCOPED_TRACE(standin::drawScreen(june.value()));
  EXPECT_EQ(june.value().title, "Expenses (ledger-wise)   [1-Jun-2024 to 30-Jun-2024]");
  EXPECT_EQ(t->periodFrom(), "2024-04-01");  // Tally's own period is back

  const company::Company& c = company::sampleCompany();
  std::map<std::string, company::Paise> expected, shown;
  for (const auto& v : c.vouchers) {
    // ISO dates compare correctly as plain strings, so this keeps June 2024 only.
    if (v.date < "2024-06-01" || v.date > "2024-06-30") continue;
    for (const auto& e : v.entries) {
      // A ledger counts as an expense when its parent group's name contains "Expenses"; the
      // amounts are summed per ledger.
      if (c.ledger(e.ledger)->parent.find("Expenses") != std::string::npos) expected[e.ledger] += e.amount;
    }
  }
  // Ledgers whose June entries net to zero are dropped, because the report's rows are expected to
  // leave them out.
  std::erase_if(expected, [](const auto& kv) { return kv.second == 0; });
  ASSERT_FALSE(expected.empty());
  company::Paise sum = 0;
  for (const auto& [ledger, amount] : expected) sum += amount;
  // The report ends with a Total row, so the model gets one too, summed from the remaining
  // ledgers.
  expected["Total"] = sum;
  for (const auto& row : june.value().rows) shown[row[0]] = paiseOf(row[2]);
  EXPECT_EQ(shown, expected);

  // "Last month" is worked out from the fixture's today, which is expected to fall in February
  // 2025, with one month-wise row.
  auto feb = t->ask("pichle mahine ki bikri");
  ASSERT_TRUE(feb.ok()) << feb.error().msg;
  EXPECT_EQ(feb.value().title, "Month-wise Sales   [1-Feb-2025 to 28-Feb-2025]");
  EXPECT_EQ(firstColumn(feb.value()), std::vector<std::string>{"Feb-2025"});
}

TEST_F(EndToEnd, RowCapAndMissingDataAreNamedInTheMessage) {
  // The bridge is set to return at most five rows, so the day book is capped and the message must
  // say so.
  ASSERT_NO_FATAL_FAILURE(startBridge(R"({"provider": "builtin", "max_rows": 5})"));
  auto capped = tally()->runReady("daybook");
  ASSERT_TRUE(capped.ok());
  EXPECT_EQ(capped.value().rowCount, "5");
  EXPECT_EQ(capped.value().message, "(Only the first 5 rows are shown.)");
  // A Hindi command gets the cap notice in Hindi at the end of its message line.
  auto inHindi = tally()->ask("रोजनामचा");
  ASSERT_TRUE(inHindi.ok()) << inHindi.error().msg;
  // the same books again, so the line begins with the time they were read
  EXPECT_TRUE(inHindi.value().message.ends_with("  (केवल पहली 5 पंक्तियाँ दिखाई गई हैं।)")) << inHindi.value().message;

  // A period before the books starts gives an OK status with no rows, a placeholder row, and a
  // message naming where the books start and their last entry.
  auto before = tally({.from = "2022-04-01", .to = "2022-06-30"})->runReady("daybook");
  ASSERT_TRUE(before.ok());
  EXPECT_EQ(before.value().status, "OK");
  EXPECT_EQ(before.value().rowCount, "0");
  EXPECT_EQ(firstColumn(before.value()), std::vector<std::string>{"(No records found)"});
  EXPECT_EQ(before.value().message, "The period 1-Apr-2022 to 30-Jun-2022 is outside the books, which run from 1-Apr-2024; "
                                "the last entry is of 28-Mar-2025.");
}

TEST_F(EndToEnd, MissingOrReversedPeriodFallsBackToTheFinancialYear) {
  ASSERT_NO_FATAL_FAILURE(startBridge());
  // A report of the period's figures, titled with its range.
  auto reversed = tally({.today = "2025-06-15", .from = "2025-03-31", .to = "2024-04-01"})->runReady("expenses");
  ASSERT_TRUE(reversed.ok()) << reversed.error().msg;
  EXPECT_EQ(reversed.value().title, "Expenses (ledger-wise)   [1-Apr-2025 to 31-Mar-2026]");
  EXPECT_NE(log().find("  ! Tally period not received (PFROM=\"20250331\" PFROM2=\"31-Mar-2025\" "
                       "f=\"31-Mar-2025\"); using the financial year of 2025-06-15"),
            std::string::npos)
      << log();

  // Without a machine date or period from Tally, the bridge's own date decides.
  auto bare = tally({.today = "none", .from = "none", .to = "none"})->runReady("expenses");
  ASSERT_TRUE(bare.ok()) << bare.error().msg;
  std::string today = platform::localDate();
  // localDate is read as YYYY-MM-DD; January to March belong to the year that began the previous
  // April, so 2026-02-10 gives start 2025 and the range 1-Apr-2025 to 31-Mar-2026.
  int y = std::stoi(today.substr(0, 4)), m = std::stoi(today.substr(5, 2));
  int start = m <= 3 ? y - 1 : y;
  EXPECT_EQ(bare.value().title, "Expenses (ledger-wise)   [1-Apr-" + std::to_string(start) + " to 31-Mar-" +
                                std::to_string(start + 1) + "]");
}

TEST_F(EndToEnd, ErrorRepliesReachableWithoutAnAI) {
  ASSERT_NO_FATAL_FAILURE(startBridge());
  auto t = tally();
  // Before any command, the rows report holds one placeholder row.
  auto rows = t->walk("AIB Rows");
  ASSERT_TRUE(rows.ok());
  ASSERT_EQ(rows.value().size(), 1u);
  EXPECT_EQ(rows.value()[0]["C1"], "(No result yet)");

  // A run with no pending plan replies ERR with one record; after that, the rows report shows the
  // no-records placeholder.
  auto run = t->walk("AIB Run");
  ASSERT_TRUE(run.ok());
  ASSERT_EQ(run.value().size(), 1u);
  EXPECT_EQ(run.value()[0]["STATUS"], "ERR");
  EXPECT_EQ(run.value()[0]["MSG"], "No pending request found. Please enter the command again.");
  EXPECT_EQ(t->walk("AIB Rows").value().at(0)["C1"], "(No records found)");

  // An empty /plan body is answered ERR, naming zero bytes and no tags, with empty FROM and NLED
  // set to "N".
  auto plan = standin::replyRecords(post("/plan", ""), "PLAN");
  ASSERT_EQ(plan.size(), 1u);
  EXPECT_EQ(plan[0]["STATUS"], "ERR");
  EXPECT_EQ(plan[0]["MSG"], "The command did not reach the bridge (received 0 bytes; tags: none).");
  EXPECT_EQ(plan[0]["FROM"], "");
  EXPECT_EQ(plan[0]["NLED"], "N");

  // A plan whose command is empty leaves the earlier plan pending.
  ASSERT_TRUE(t->runReady("groups").ok());
  // The body is 63 bytes with tags CMD and COMPANY; its empty CMD is refused, and the groups plan
  // sent just before stays pending.
  auto head = "<ENVELOPE><ASK><CMD></CMD><COMPANY>X</COMPANY></ASK></ENVELOPE>";
  EXPECT_EQ(standin::replyRecords(post("/plan", head), "PLAN").at(0)["MSG"],
            "The command did not reach the bridge (received 63 bytes; tags: CMD,COMPANY).");
  auto again = t->walk("AIB Run");
  ASSERT_TRUE(again.ok());
  // "Group Summary" is 13 characters, so only the start of the title is compared.
  EXPECT_EQ(again.value().at(0)["TITLE"].substr(0, 13), "Group Summary");
}

TEST_F(EndToEnd, BadInputGetsItsReplyAndTheBridgeKeepsServing) {
  ASSERT_NO_FATAL_FAILURE(startBridge());
  auto t = tally();
  t->keepBodies = true;
  auto groups = t->runReady("groups");
  ASSERT_TRUE(groups.ok());
  // Entry 1 is the groups /data post; its body is replayed below.
  const std::string groupsBody = t->exchanged().at(1).body;
  const std::string head = "<ENVELOPE><HEAD><WHAT>RUN</WHAT></HEAD></ENVELOPE>";
  // Returns the STATUS of the first record of the given kind, or "no record" when the reply holds
  // none.
  auto status = [&](const std::string& path, const std::string& body, const char* record) {
    auto records = standin::replyRecords(post(path, body), record);
    return records.empty() ? std::string("no record") : records[0]["STATUS"];
  };
  // The path keeps the "?plan=" query, so later posts go to the same plan.
  const std::string dataPath = t->exchanged().at(1).url.substr(t->exchanged().at(1).url.find("/data?plan="));
  EXPECT_EQ(status(dataPath, head, "RESULT"), "OK");
  // Bodies with no known dataset are still answered OK.
  EXPECT_EQ(status(dataPath, "<ENVELOPE><XYZ><FOO>1</FOO></XYZ></ENVELOPE>", "RESULT"), "OK");

  // The same dataset posted 20 times replaces, never adds up.
  for (int i = 0; i < 20; ++i) ASSERT_EQ(status(dataPath, groupsBody, "RESULT"), "OK");
  // After twenty replays, the run's row count must still match the single original export.
  EXPECT_EQ(t->walk("AIB Run").value().at(0)["ROWCOUNT"], groups.value().rowCount);

  // A plan between /data and /run: the earlier command's data and run are refused.
  ASSERT_EQ(status(dataPath, groupsBody, "RESULT"), "OK");
  // A new plan made between /data and /run makes the older plan's id stale, so its /data and /run
  // posts are both refused.
  ASSERT_EQ(standin::replyRecords(post("/plan", "<ENVELOPE><ASK><CMD>rpt-groups</CMD></ASK></ENVELOPE>"), "PLAN")
                .at(0)["STATUS"],
            "OK");
  EXPECT_EQ(status(dataPath, groupsBody, "RESULT"), "ERR");
  auto refused = t->walk("AIB Run").value().at(0);
  EXPECT_EQ(refused["STATUS"], "ERR");
  EXPECT_EQ(refused["MSG"], "Another command started; please run this one again.");

  // Two runs of one plan at once each answer in full.
  auto book = t->runReady("daybook");
  ASSERT_TRUE(book.ok());
  std::string first, second;
  // The second-to-last exchange of a report is its /run, whose plan id is reused for two posts at
  // once.
  const std::string& lastUrl = t->exchanged().at(t->exchanged().size() - 2).url;
  const std::string runPath = lastUrl.substr(lastUrl.find("/run?plan="));
  // Both posts to the same /run must answer with a full META record and the same row count.
  std::thread other([&] { first = post(runPath, head); });
  second = post(runPath, head);
  other.join();
  for (const auto& reply : {first, second}) {
    auto meta = standin::replyRecords(reply, "META");
    ASSERT_EQ(meta.size(), 1u) << reply;
    EXPECT_EQ(meta[0]["STATUS"], "OK");
    EXPECT_EQ(meta[0]["ROWCOUNT"], book.value().rowCount);
  }
  // After all the bad input, an ordinary report must still run.
  EXPECT_EQ(t->runReady("debtors").value().status, "OK");
}

// Check Setup plays every exchange and shows what the bridge received; log.txt holds the transport of each path.
TEST_F(EndToEnd, CheckSetupShowsEachExchangeAndLogsTheTransport) {
  auto away = tally({.bridge = "http://127.0.0.1:9"})->checkSetup();  // a port where no bridge listens
  ASSERT_FALSE(away.ok());
  // The message names how to start the bridge, since nothing answered on that port.
  EXPECT_EQ(away.error().msg, "Hisabot is not running: start it from the Start menu or run Hisabot.exe");

  ASSERT_NO_FATAL_FAILURE(startBridge());
  auto t = tally();
  auto s = t->checkSetup();
  ASSERT_TRUE(s.ok()) << s.error().msg;
  // Check Setup runs over a single day, the year's last.
  EXPECT_EQ(s.value().title, "Check Setup   [31-Mar-2025 to 31-Mar-2025]");
  ASSERT_EQ(s.value().rows.size(), 9u);
  EXPECT_EQ(s.value().rows[0][2], "period 2025-03-31 to 2025-03-31");
  for (const auto& row : s.value().rows) {
    // Rows whose name contains "of the day" are exempt, since they may not pass on a day with no
    // entries.
    if (row[0].find("of the day") == std::string::npos) {
      EXPECT_EQ(row[1], "passed") << row[0];
    }
  }
  // The groups row reports one row per group of the sample company.
  EXPECT_EQ(s.value().rows[1][2], std::to_string(company::sampleCompany().groups.size()) + " rows");
  EXPECT_EQ(s.value().message, "Model list (/models): passed, 1 entries.");
  EXPECT_NE(log().find("  transport /rows: POST"), std::string::npos) << "the fixture's wait for the bridge posts first";
  // Every path must log a POST with the UTF-8 XML content type and a Content-Length.
  for (const char* path : {"/plan", "/data", "/run", "/models"}) {
    EXPECT_NE(log().find(std::string("  transport ") + path + ": POST, Content-Type text/xml; charset=utf-8, Content-Length "),
              std::string::npos) << path << "\n" << log();
  }
  // The log also describes the body's encoding, its outer elements and its line ends.
  EXPECT_NE(log().find("UTF-8 without BOM, elements ENVELOPE > HEAD > WHAT, line ends CRLF"), std::string::npos) << log();
}

}  // namespace

}  // namespace hisabot::e2e
