// The ask flow through its handlers: plan, data, run and rows.
#include "ask/endpoints.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <re2/re2.h>

#include <atomic>
#include <thread>

#include "ask/envelopes.h"
#include "ask/state.h"
#include "base/json_util.h"
#include "intake/values.h"
#include "planner/command_table.h"
#include "planner/fake_provider.h"
#include "planner/ready_reports.h"
#include "platform/platform.h"
#include "runtime/services.h"
#include "testing/testutil.h"

namespace hisabot::ask {

namespace {

std::string field(const std::string& xml, const std::string& tag) {
  std::string value;
  RE2::PartialMatch(xml, "<" + tag + ">(.*?)</" + tag + ">", &value);
  return value;
}

std::string planBody(const std::string& cmd, const std::string& today = "20250215",
                     const std::string& from = "1-Apr-2024", const std::string& to = "31-Mar-2025") {
  return "<ENVELOPE><BODY><DATA><CMD>" + cmd + "</CMD><COMPANY>Sharma Traders</COMPANY><TODAY>" + today +
         "</TODAY><PFROM>" + from + "</PFROM><PTO>" + to + "</PTO></DATA></BODY></ENVELOPE>";
}

// The body with the company's change marks and the books' first day, as the add-on sends them.
std::string withMarks(std::string body, const std::string& vouchers, const std::string& masters) {
  body.insert(body.find("</DATA>"), "<BOOKSFROM>20240401</BOOKSFROM><ALTVCHID>" + vouchers + "</ALTVCHID><ALTMSTID>" +
                                        masters + "</ALTMSTID>");
  return body;
}

const std::string kLedgers =
    "<ENVELOPE><LED><LNAME>Gupta &amp; Sons</LNAME><LPARENT>Sundry Debtors</LPARENT><LCLOSE>1500.50</LCLOSE>"
    "<LCLOSEDC>Dr</LCLOSEDC></LED><LED><LNAME>Verma Stores</LNAME><LPARENT>Sundry Debtors</LPARENT>"
    "<LCLOSE>700</LCLOSE><LCLOSEDC>Dr</LCLOSEDC></LED><LED><LNAME>Cash</LNAME><LPARENT>Cash-in-Hand</LPARENT>"
    "<LCLOSE>50</LCLOSE><LCLOSEDC>Dr</LCLOSEDC></LED></ENVELOPE>";
const std::string kGroups =
    "<ENVELOPE><GRP><GNAME>Sundry Debtors</GNAME><GPARENT>Current Assets</GPARENT></GRP>"
    "<GRP><GNAME>Current Assets</GNAME><GPARENT>Primary</GPARENT></GRP>"
    "<GRP><GNAME>Cash-in-Hand</GNAME><GPARENT>Current Assets</GPARENT></GRP></ENVELOPE>";

class AskTest : public ::testing::Test {
 protected:
  // Keeps the plan number for the data and runs that follow, as the add-on does.
  std::string plan(const std::string& body, const Query& query = {}) {
    std::string xml = handlePlan(state, body, query);
    if (!field(xml, "PLANNO").empty()) planNo = field(xml, "PLANNO");
    return xml;
  }
  Query ofPlan() const { return {{"plan", {planNo}}}; }
  std::string run() { return handleRun(state, "", ofPlan()); }
  std::string data(const std::string& body) { return handleData(state, body, ofPlan()); }
  void postDebtorData() {
    data(kLedgers);
    data(kGroups);
  }

  TempAppDir dir;
  runtime::Services services{{.appDir = dir.path()}};
  AskState state{services};
  std::string planNo;
};

}  // namespace

TEST_F(AskTest, TheSampleLineCutsAHugeValue) {
  plan(planBody("debtors"));
  services.log().open(dir.file("log.txt"));
  std::string name(100000, 'N');
  data("<ENVELOPE><LED><LNAME>" + name + "</LNAME><LPARENT>Sundry Debtors</LPARENT></LED></ENVELOPE>");
  std::string log = platform::readFile(dir.file("log.txt")).value();
  EXPECT_NE(log.find("LNAME:" + name.substr(0, 200) + "\u2026 LPARENT:Sundry Debtors]"), std::string::npos) << log.size();
  EXPECT_LT(log.size(), 1000u);
}

TEST_F(AskTest, ReadyMadePlanNeedsLedgersAndGroupsForTallysPeriod) {
  std::string xml = plan(planBody("sundry debtors ka outstanding dikhao"));
  EXPECT_EQ(xml,
            "<ENVELOPE><PLAN><STATUS>OK</STATUS><MSG></MSG><FROM>1-Apr-2024</FROM><TO>31-Mar-2025</TO>"
            "<NLED>Y</NLED><NGRP>Y</NGRP><NSTK>N</NSTK><NVCH>N</NVCH><NINV>N</NINV><NBIL>N</NBIL><PLANNO>" +
                planNo + "</PLANNO></PLAN></ENVELOPE>");
  postDebtorData();
  std::string meta = run();
  EXPECT_EQ(field(meta, "STATUS"), "OK");
  EXPECT_EQ(field(meta, "TITLE"), "Debtors Outstanding (receivable)   [as on 31-Mar-2025]");
  EXPECT_EQ(field(meta, "ROWCOUNT"), "3");  // two debtors and their Total
  EXPECT_EQ(field(*rowsXML(state), "C1"), "Gupta &amp; Sons");
}

TEST_F(AskTest, PeriodCandidatesAndFinancialYearFallback) {
  struct Case {
    std::string body;
    Query query;
    std::string from, to;
  } cases[] = {
      {planBody("daybook", "20250215", "", ""), {}, "1-Apr-2024", "31-Mar-2025"},
      {planBody("daybook", "2025-04-01", "", ""), {}, "1-Apr-2025", "31-Mar-2026"},
      {planBody("daybook", "20250215", "1-May-2024", "1-Apr-2024"), {}, "1-Apr-2024", "31-Mar-2025"},
      {"<CMD>daybook</CMD><TODAY>20250215</TODAY><PFROM></PFROM><PFROM2>1-Jul-2024</PFROM2><PTO2>30-Sep-2024</PTO2>",
       {},
       "1-Jul-2024",
       "30-Sep-2024"},
      {"<TODAY>20250215</TODAY>", {{"q", {"  daybook  "}}, {"f", {"20240601"}}, {"t", {"20240630"}}}, "1-Jun-2024",
       "30-Jun-2024"},
  };
  for (const auto& c : cases) {
    std::string xml = plan(c.body, c.query);
    EXPECT_EQ(field(xml, "STATUS"), "OK") << c.body;
    EXPECT_EQ(field(xml, "FROM"), c.from) << c.body;
    EXPECT_EQ(field(xml, "TO"), c.to) << c.body;
  }
  // A day Tally cannot have sent is replaced by the bridge's own today.
  runtime::Services fixedDay{{.appDir = dir.path(), .clock = runtime::Clock::fixed("2026-06-15")}};
  AskState dayState{fixedDay};
  std::string impossibleToday = handlePlan(dayState, planBody("daybook", "99999999", "", ""), {});
  EXPECT_EQ(field(impossibleToday, "FROM"), "1-Apr-2026");
  EXPECT_EQ(field(impossibleToday, "TO"), "31-Mar-2027");
  EXPECT_EQ(financialYear("2025-03-31"), std::make_pair(std::string("2024-04-01"), std::string("2025-03-31")));
}

// The final accounts run from the start of the financial year of the period's end, whichever
// period Tally or the command gives; a ledger's statement keeps the period it names.
TEST_F(AskTest, FinalAccountsRunFromTheYearsStart) {
  const std::pair<std::string, std::string> cases[] = {
      {planBody("rpt-pl", "20250215", "1-Oct-2024", "31-Dec-2024"), "1-Apr-2024"},
      {planBody("trial balance for march 2024", "20250215", "", ""), "1-Apr-2023"},
      {planBody("rpt-daybook", "20250215", "1-Oct-2024", "31-Dec-2024"), "1-Oct-2024"},
  };
  for (const auto& [body, from] : cases) EXPECT_EQ(field(plan(body), "FROM"), from) << body;
}

TEST_F(AskTest, EmptyCommandKeepsTheEarlierPlan) {
  plan(planBody("sundry debtors ka outstanding dikhao"));
  EXPECT_EQ(plan(""),
            "<ENVELOPE><PLAN><STATUS>ERR</STATUS><MSG>The command did not reach the bridge (received 0 bytes; tags: "
            "none).</MSG><FROM></FROM><TO></TO><NLED>N</NLED><NGRP>N</NGRP><NSTK>N</NSTK><NVCH>N</NVCH><NINV>N</NINV>"
            "<NBIL>N</NBIL><PLANNO></PLANNO></PLAN></ENVELOPE>");
  postDebtorData();
  EXPECT_EQ(field(run(), "ROWCOUNT"), "3");
}

TEST_F(AskTest, RunFailuresAndEmptyResults) {
  std::string none = run();
  EXPECT_EQ(field(none, "STATUS"), "ERR");
  EXPECT_EQ(field(none, "MSG"), "No pending request found. Please enter the command again.");
  EXPECT_EQ(field(*rowsXML(state), "C1"), "(No records found)");

  plan(planBody("pending bills receivable"));
  std::string empty = run();
  EXPECT_EQ(field(empty, "STATUS"), "OK");
  EXPECT_EQ(field(empty, "ROWCOUNT"), "0");
  EXPECT_EQ(field(empty, "MSG"), "Tally sent no rows for: bills.");
}

TEST_F(AskTest, DataReplacesPerDatasetAndPlanDiscardsIt) {
  plan(planBody("daybook"));
  data(kLedgers);
  data("<LED><LNAME>Only</LNAME></LED>");
  data(kGroups);
  {
    MutexLock lock(state.mutex);
    EXPECT_EQ(state.received.at("ledgers")->size(), 1u);
    EXPECT_EQ(state.received.at("groups")->size(), 3u);
  }
  plan(planBody(""));  // no command: the pending one and its rows stay
  {
    MutexLock lock(state.mutex);
    EXPECT_EQ(state.received.size(), 2u);
  }
  plan(planBody("creditors"));
  MutexLock lock(state.mutex);
  EXPECT_TRUE(state.received.empty());
}

TEST_F(AskTest, DataThatDidNotArriveWholeFailsEveryRunUntilTheNextPlan) {
  plan(planBody("sundry debtors ka outstanding dikhao"));
  data(kGroups);
  data(kLedgers);
  const std::string shorter = " Please choose a shorter period and try again.";
  auto sent = [this](std::unique_ptr<BodySink> sink, const std::string& body, BodyEnd end) {
    sink->take(body);
    return sink->finish(end, ofPlan());
  };
  struct Case {
    std::string reply, message;
  };
  const Case cases[] = {
      {data(kLedgers.substr(0, kLedgers.size() - 30)),
       "The ledgers data from Tally stopped before its end." + shorter},
      {handleRun(state, kLedgers.substr(0, kLedgers.size() - 30), ofPlan()),
       "The ledgers data from Tally stopped before its end." + shorter},
      // cut right after a whole row: only the unclosed root tells
      {data(kLedgers.substr(0, kLedgers.find("<LED><LNAME>Cash"))),
       "The ledgers data from Tally stopped before its end." + shorter},
      {sent(dataSink(state, 0), kLedgers.substr(0, 200), BodyEnd::overLimit),
       "Tally sent more ledgers data than the bridge can take at once." + shorter},
      {sent(runSink(state, 0), kLedgers.substr(0, 200), BodyEnd::overLimit),
       "Tally sent more ledgers data than the bridge can take at once." + shorter},
      {sent(dataSink(state, 0), "", BodyEnd::broken), "The data from Tally stopped before its end." + shorter},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(field(c.reply, "STATUS"), "ERR");
    EXPECT_EQ(field(c.reply, "MSG"), c.message);
  }
  {
    MutexLock lock(state.mutex);
    EXPECT_FALSE(state.received.count("ledgers"));
    EXPECT_TRUE(state.received.count("groups"));
  }
  for (int i = 0; i < 2; ++i) {
    std::string xml = run();
    EXPECT_EQ(field(xml, "STATUS"), "ERR");
    EXPECT_EQ(field(xml, "MSG"), cases[5].message);
  }
  plan(planBody("sundry debtors ka outstanding dikhao"));
  postDebtorData();
  EXPECT_EQ(field(run(), "STATUS"), "OK");
}

TEST_F(AskTest, RowCapNoteAppearsAtTheCap) {
  for (int cap : {2, 3}) {
    services.config().update([cap](runtime::Config& c) { c.MaxRows = cap; });
    plan(planBody("all ledgers list"));
    postDebtorData();
    std::string meta = run();
    bool noted = field(meta, "MSG").find("(Only the first " + std::to_string(cap) + " rows are shown.)") !=
                 std::string::npos;
    EXPECT_EQ(noted, cap == 3 ? field(meta, "ROWCOUNT") == "3" : true) << meta;
  }
}

class AskWithAI : public AskTest {
 protected:
  void SetUp() override {
    services.config().update([this](runtime::Config& c) {
      c = runtime::Config{};
      c.Provider = "custom";
      c.CustomURL = fake.origin();
      c.Models["custom"] = "m";
    });
  }
  void planReplies(const std::string& json) { fake.on("POST", "/chat/completions", {200, planner::FakeProvider::chatReply(json)}); }
  std::vector<ojson> chatRequests() {
    std::vector<ojson> out;
    for (const auto& r : fake.requests()) out.push_back(parseJson(r.body));
    return out;
  }

  planner::FakeProvider fake;
};

TEST_F(AskWithAI, PeriodKeptOnlyWhenTheCommandNamesOne) {
  planReplies(R"({"need":["ledgers","Ledgers","ledgers","stock_items"],"from":"2024-06-01","to":"2024-06-30",)"
              R"("sql":"SELECT name AS \"Party\" FROM ledgers","title":"Parties"})");
  std::string named = plan(planBody("parties this month"));
  EXPECT_EQ(field(named, "FROM"), "1-Jun-2024");
  EXPECT_EQ(field(named, "NLED") + field(named, "NGRP") + field(named, "NSTK"), "YYN");
  std::string unnamed = plan(planBody("parties ki list"));
  EXPECT_EQ(field(unnamed, "FROM"), "1-Apr-2024");
  EXPECT_EQ(field(unnamed, "TO"), "31-Mar-2025");
}

TEST_F(AskWithAI, RepairRoundFixesTheQueryAndIsRemembered) {
  planReplies(R"({"need":["ledgers"],"sql":"SELECT nme FROM ledgers","title":"Names"})");
  plan(planBody("party names"));
  postDebtorData();
  planReplies(R"({"sql":"SELECT name AS \"Name\" FROM ledgers ORDER BY name"})");
  std::string meta = run();
  EXPECT_EQ(field(meta, "STATUS"), "OK") << meta;
  EXPECT_EQ(field(meta, "ROWCOUNT"), "3");
  EXPECT_EQ(field(meta, "TITLE"), "Names   [1-Apr-2024 to 31-Mar-2025]   (Custom (any OpenAI-compatible API))");
  MutexLock lock(state.mutex);
  ASSERT_EQ(state.history.size(), 1u);
  EXPECT_EQ(state.history[0].cmd, "party names");
  EXPECT_EQ(state.pendingPlan->SQL, "SELECT name AS \"Name\" FROM ledgers ORDER BY name");
}

TEST_F(AskWithAI, FailingQueryFallsBackToTheMatchingReport) {
  planReplies(R"({"need":["vouchers"],"sql":"SELECT broken","title":"Mine","message":"note"})");
  plan(planBody("sundry debtors outstanding"));
  postDebtorData();
  std::string meta = run();
  EXPECT_EQ(field(meta, "STATUS"), "OK") << meta;
  // the grid is the report's, so the title no longer names the AI, and the message says why
  EXPECT_EQ(field(meta, "TITLE"), "Debtors Outstanding (receivable)   [as on 31-Mar-2025]");
  EXPECT_EQ(field(meta, "MSG"),
            "The AI's query could not run; showing the closest ready-made report: Debtors Outstanding (receivable).");
  EXPECT_EQ(field(meta, "ROWCOUNT"), "3");  // the report's own Total row
  MutexLock lock(state.mutex);
  EXPECT_TRUE(state.history.empty());
}

// An AI's grid is shown as its query gives it: no Total row is made up for it, even when the same
// command names a ready-made report that has one.
TEST_F(AskWithAI, AnAIResultGetsNoTotalRow) {
  planReplies(R"({"need":["ledgers"],"sql":"SELECT name AS \"Party\", closing_dr AS \"Receivable\" FROM)"
              R"( ledgers WHERE closing_dr>0","title":"Mine"})");
  plan(planBody("sundry debtors outstanding"));
  postDebtorData();
  std::string meta = run();
  EXPECT_EQ(field(meta, "TITLE").substr(0, 4), "Mine") << meta;
  EXPECT_EQ(field(meta, "ROWCOUNT"), "3");  // the three ledgers with a debit balance, nothing more
  EXPECT_EQ(rowsXML(state)->find("Total"), std::string::npos);
}

TEST_F(AskWithAI, FailedCallWithoutMatchAnswersWithHelp) {
  fake.on("POST", "/chat/completions", {500, "down"});
  std::string xml = plan(planBody("kuch bhi batao"));
  EXPECT_EQ(field(xml, "STATUS"), "OK");
  EXPECT_EQ(field(xml, "NLED") + field(xml, "NVCH") + field(xml, "NBIL"), "NNN");
  run();
  std::string first = field(*rowsXML(state), "C1");
  EXPECT_EQ(first, "The AI provider reported a fault on its side. Try again later, or choose another provider in AI "
                   "Settings.");
  EXPECT_NE(rowsXML(state)->find("<C1>This command needs an AI provider.</C1>"), std::string::npos);
}

TEST_F(AskWithAI, HistorySendsTheLastThreeExchanges) {
  for (int i = 1; i <= 5; ++i) {
    planReplies(R"({"answer":"reply )" + std::to_string(i) + R"("})");
    plan(planBody("question " + std::to_string(i)));
    run();
  }
  auto sent = chatRequests().back()["messages"];
  // the system text travels apart for the OpenAI family as the first message
  std::vector<std::string> contents;
  for (const auto& m : sent) {
    if (m["role"] != "system") contents.push_back(m["content"].get<std::string>());
  }
  ASSERT_EQ(contents.size(), 7u);
  EXPECT_EQ(contents[0], "question 2");
  EXPECT_NE(contents[1].find("reply 2"), std::string::npos);
  EXPECT_NE(contents[6].find("Command: question 5"), std::string::npos);
  MutexLock lock(state.mutex);
  EXPECT_EQ(state.history.size(), 5u);
}

std::string xmlEscaped(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '&') out += "&amp;";
    else if (c == '<') out += "&lt;";
    else if (c == '>') out += "&gt;";
    else out += c;
  }
  return out;
}

// The AI path keeps the AI's dates exactly when the ready-made reports read a
// period in the command: one reader serves both.
TEST_F(AskWithAI, ReadsThePeriodAsTheReadyMadeReportsDo) {
  planReplies(R"({"need":["vouchers"],"from":"2001-01-01","to":"2001-01-31","sql":"SELECT 1","title":"T"})");
  using planner::commands::kCommandTable, planner::commands::kToday, planner::commands::kTally;
  for (const auto& c : kCommandTable) {
    plan(planBody(xmlEscaped(c.command), "20250212", "1-Apr-2024", "31-Mar-2025"));
    bool aiKept = [&] {
      MutexLock lock(state.mutex);
      return state.pendingPlan->From == "2001-01-01";
    }();
    bool readyNamed = !planner::builtinPlan(c.command, kToday, kTally).From.empty();
    EXPECT_EQ(aiKept, readyNamed) << c.command;
  }
}

TEST_F(AskTest, AFollowUpRepeatsTheLastReadyMadeReport) {
  plan(planBody("pichle mahine ki bikri"));
  std::string june = plan(planBody("aur June mein?"));
  EXPECT_EQ(field(june, "FROM"), "1-Jun-2024");
  MutexLock lock(state.mutex);
  EXPECT_EQ(state.pendingPlan->Title, "Month-wise Sales (as before, new period)");
}

TEST_F(AskTest, DataAndRunsOfAnotherPlanAreRefused) {
  plan(planBody("creditors"));
  const std::string first = planNo;
  plan(planBody("sundry debtors ka outstanding dikhao"));
  ASSERT_NE(planNo, first);
  const Query stale = {{"plan", {first}}};
  for (const Query& q : {stale, Query{}}) {
    EXPECT_EQ(field(handleData(state, kLedgers, q), "MSG"), kAnotherCommand);
    std::string meta = handleRun(state, "", q);
    EXPECT_EQ(field(meta, "STATUS"), "ERR");
    EXPECT_EQ(field(meta, "MSG"), kAnotherCommand);
  }
  {
    MutexLock lock(state.mutex);
    EXPECT_TRUE(state.received.empty());
  }
  postDebtorData();
  std::string meta = run();
  EXPECT_EQ(field(meta, "STATUS"), "OK");
  EXPECT_EQ(field(meta, "TITLE").rfind("Debtors Outstanding", 0), 0u) << field(meta, "TITLE");
  handleRun(state, "", stale);  // a stale run leaves the grid of the command that took over
  EXPECT_EQ(field(*rowsXML(state), "C1"), "Gupta &amp; Sons");
}

// Two Tally windows, or a retry while the first command still runs: every run answers with its
// own command's report or says another command started.
TEST_F(AskTest, OverlappingCommandsNeverGetEachOthersReport) {
  const std::pair<const char*, const char*> commands[] = {
      {"sundry debtors ka outstanding dikhao", "Debtors Outstanding"}, {"creditors", "Creditors"}};
  std::vector<std::thread> workers;
  std::atomic<int> wrong{0};
  for (int t = 0; t < 4; ++t) {
    workers.emplace_back([&, t] {
      const auto& [command, title] = commands[t % 2];
      for (int i = 0; i < 10; ++i) {
        // Half the windows send change marks, so some commands are served from the cache.
        std::string body = t < 2 ? planBody(command) : withMarks(planBody(command), "500", "40");
        const Query mine = {{"plan", {field(handlePlan(state, body, {}), "PLANNO")}}};
        handleData(state, kLedgers, mine);
        handleData(state, kGroups, mine);
        std::string meta = handleRun(state, "", mine);
        bool own = field(meta, "STATUS") == "OK" && field(meta, "TITLE").rfind(title, 0) == 0;
        if (!own && field(meta, "MSG") != kAnotherCommand) ++wrong;
        rowsXML(state);
      }
    });
  }
  for (auto& w : workers) w.join();
  EXPECT_EQ(wrong.load(), 0);
}

// The second command on the same books and period asks Tally for nothing and shows the same grid,
// saying when the data was read; without marks, or with a word asking for fresh data, Tally is asked again.
TEST_F(AskTest, ACommandOnDataAlreadyReadAsksForNone) {
  auto flags = [](const std::string& xml) {
    return field(xml, "NLED") + field(xml, "NGRP") + field(xml, "NVCH");
  };
  const std::string marked = withMarks(planBody("debtors"), "500", "40");
  ASSERT_EQ(flags(plan(marked)), "YYN");
  postDebtorData();
  std::string fresh = run();
  std::string freshRows = *rowsXML(state);

  ASSERT_EQ(flags(plan(marked)), "NNN");
  {
    // The rows served are those the first run's tables were loaded from, so this run reads them.
    HeldRows served;
    std::optional<BooksMarks> marks;
    {
      MutexLock lock(state.mutex);
      served = state.received;
      marks = state.pendingMarks;
    }
    ASSERT_TRUE(marks);
    auto kept = state.cache.takeSnapshot(*marks, served);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->rows, served);
    state.cache.keepSnapshot(*marks, served, std::move(kept->snapshot));
  }
  std::string cached = run();
  EXPECT_EQ(field(cached, "TITLE"), field(fresh, "TITLE"));
  EXPECT_EQ(field(cached, "ROWCOUNT"), "3");
  EXPECT_EQ(*rowsXML(state), freshRows);
  EXPECT_TRUE(RE2::FullMatch(field(cached, "MSG"), "Using the data read from Tally at \\d\\d:\\d\\d; no entries changed since\\."))
      << field(cached, "MSG");

  struct Case {
    const char* what;
    std::string body;
    std::string flags;
  };
  std::string other = marked;
  const Case cases[] = {
      {"the same marks", marked, "NNN"},
      {"a word asking for fresh data", withMarks(planBody("debtors refresh"), "500", "40"), "YYN"},
      {"the Hindi word", withMarks(planBody("देनदार ताज़ा"), "500", "40"), "YYN"},
      {"no marks: an older add-on", planBody("debtors"), "YYN"},
      {"a mark that is no number", withMarks(planBody("debtors"), "5OO", "40"), "YYN"},
      {"another period", withMarks(planBody("debtors", "20250215", "1-Apr-2024", "30-Sep-2024"), "500", "40"), "YYN"},
      {"another company", RE2::GlobalReplace(&other, "Sharma Traders", "Verma Stores") ? other : "", "YYN"},
      {"an altered voucher", withMarks(planBody("debtors"), "501", "40"), "YYN"},
      {"the books as they were before", marked, "YYN"},
  };
  for (const Case& c : cases) EXPECT_EQ(flags(plan(c.body)), c.flags) << c.what;
}

}  // namespace hisabot::ask
