// Running a plan on books the test scripts: the repair round, the ready-made fallback and narrowing.
#include "planner/execution.h"

#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>

#include "base/json_util.h"
#include "planner/command_table.h"
#include "planner/fake_provider.h"
#include "planner/ready_reports.h"
#include "platform/platform.h"
#include "testing/testutil.h"

namespace hisabot::planner {

namespace {

// The AI's first query and its repair differ only in one column name; the fake books fail any SQL
// they do not list, so kAsked fails unless a case gives it a row count.
constexpr const char* kAsked = "SELECT nme FROM ledgers";
constexpr const char* kFixed = "SELECT name FROM ledgers";
constexpr const char* kReport = "SELECT report";
// A row count of -1 makes the fake query fail, so it can never be confused with a real count of
// zero rows.
constexpr int kFails = -1;

// The executor's side: each listed SQL text gives that many rows, any other fails as SQLite
// would; the books keep every query they ran and the :name it bound.
struct FakeBooks {
  // By default no SQL is listed, every query fails, and the books hold no names.
  explicit FakeBooks(std::map<std::string, int> rows = {}, int otherwise = kFails, Res<CompanyNames> names = CompanyNames{})
      : rows(std::move(rows)), otherwise(otherwise), names(std::move(names)) {}

  std::map<std::string, int> rows;
  int otherwise;
  Res<CompanyNames> names;
  std::vector<std::string> ran;
  std::string boundName;
  int namesRead = 0;

  // Records each SQL text and the last :name bound, then looks up the row count. Unlisted SQL
  // falls to `otherwise`. Every failure carries the same complaint, which the repair prompt later
  // quotes. With a count of 3 it returns three rows, each holding "Verma Stores" under one Name
  // column.
  Res<grid::QueryResult> query(std::string_view sql, const grid::QueryBinds& binds) {
    ran.emplace_back(sql);
    for (const auto& [key, value] : binds) {
      if (key == ":name") boundName = value;
    }
    auto it = rows.find(std::string(sql));
    int count = it == rows.end() ? otherwise : it->second;
    if (count == kFails) return errorf("no such column: nme");
    grid::QueryResult result{{"Name"}, {}};
    result.rows.assign(static_cast<size_t>(count), grid::ValueRow{grid::Value{std::string("Verma Stores")}});
    return result;
  }

  // Both callbacks capture `this`, so the books must outlive the run; the time limit is ignored.
  // Each names read is counted so tests can tell whether narrowing asked for them.
  Runner runner() {
    return {[this](std::string_view sql, const grid::QueryBinds& binds, std::chrono::milliseconds) {
              return query(sql, binds);
            },
            [this] {
              ++namesRead;
              return names;
            }};
  }
};

class ExecutionTest : public ::testing::Test {
 protected:
  // Points the AI settings at the fake provider, so a repair round's call lands there. It also
  // opens the log file that the tests read back.
  void SetUp() override {
    services.log().open(dir.file("log.txt"));
    services.config().update([this](runtime::Config& c) {
      c.Provider = "custom";
      c.CustomURL = fake.origin();
      c.Models["custom"] = "m";
    });
  }
  // The log grows across every case of a test, so callers search from the size it had before their
  // case.
  std::string log() { return platform::readFile(dir.file("log.txt")).value(); }

  TempAppDir dir;
  FakeProvider fake;
  // Members are built in declaration order, so `dir` exists before `services` takes its path.
  runtime::Services services{{.appDir = dir.path()}};
};

// The AI's plan for a command that also names a ready-made report.
Plan aiPlan(bool withReport) {
  // Non-empty msgs make a failed query eligible for repair. The fb fields are what fallBack copies
  // into Title, totals and asOnTitle.
  Plan p;
  p.cmd = "party names";
  p.SQL = kAsked;
  p.Title = "Names";
  p.via = "Custom";
  p.msgs = {{"user", "party names"}};
  p.reply = R"({"sql":"SELECT nme FROM ledgers"})";
  if (withReport) {
    p.fbSQL = kReport;
    p.fbTitle = "Debtors Outstanding (receivable)";
    p.fbTotals = {"Receivable"};
    p.fbAsOnTitle = true;
  }
  return p;
}

TEST_F(ExecutionTest, RepairRoundAndFallback) {
  const std::string couldNotRun =
      "The AI's query could not run; showing the closest ready-made report: Debtors Outstanding (receivable).";
  struct Case {
    const char* what;
    std::map<std::string, int> rows;
    // The scripted route stays in the fake for later cases. The request count check below holds
    // only because no case without a repair has a failing query.
    std::optional<FakeProvider::Reply> repair;  // the AI's answer when asked to fix the query
    bool withReport;
    std::vector<std::string> ran;
    int shown;  // rows of the result, or kFails
    bool repaired, fellBack;
    std::string message, logLine;
  } cases[] = {
      {"the query runs", {{kAsked, 2}}, {}, true, {kAsked}, 2, false, false, "", ""},
      {"the repaired query runs",
       {{kFixed, 3}},
       FakeProvider::Reply{200, FakeProvider::chatReply(R"({"sql":"SELECT name FROM ledgers"})")},
       true,
       {kAsked, kFixed},
       3,
       true,
       false,
       "",
       "  sql (fixed): SELECT name FROM ledgers\n"},
      {"the repaired query fails too, the report stands in",
       {{kReport, 2}},
       FakeProvider::Reply{200, FakeProvider::chatReply(R"({"sql":"SELECT name FROM ledgers"})")},
       true,
       {kAsked, kFixed, kReport},
       2,
       true,
       true,
       couldNotRun,
       "  ! the AI's query failed: no such column: nme; using the report \"Debtors Outstanding (receivable)\"\n"},
      {"the repair call fails, the report stands in",
       {{kReport, 2}},
       FakeProvider::Reply{500, "down"},
       true,
       {kAsked, kReport},
       2,
       false,
       true,
       couldNotRun,
       "  ! the repair round failed: "},
      {"the repair gives no plan and there is no report",
       {},
       FakeProvider::Reply{200, FakeProvider::chatReply("sorry")},
       false,
       {kAsked},
       kFails,
       false,
       false,
       "",
       "  ! the repair round gave no plan: "},
      {"the repair gives no SQL, and the report fails too",
       {},
       FakeProvider::Reply{200, FakeProvider::chatReply(R"({"title":"no query"})")},
       true,
       {kAsked, kReport},
       kFails,
       false,
       false,
       "",
       "  ! the repair round gave no SQL\n"},
      {"nothing found, the report stands in",
       {{kAsked, 0}, {kReport, 2}},
       {},
       true,
       {kAsked, kReport},
       2,
       false,
       true,
       "The AI's query found nothing; showing the closest ready-made report: Debtors Outstanding (receivable).",
       "  ! the AI's query gave no rows; using the report"},
      {"nothing found, nor by the report", {{kAsked, 0}, {kReport, 0}}, {}, true, {kAsked, kReport}, 0, false, false, "", ""},
  };
  // Trace of "the repaired query fails too": kAsked fails, so the repair gives kFixed, which is
  // unlisted and fails too. kReport then gives 2 rows, and because the AI's query failed the
  // message says it "could not run". In "nor by the report", kAsked gives 0 rows and kReport gives
  // 0, so the first empty result is kept and nothing is marked fallen back.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The fake and the log are shared by every case, so counts are taken relative to these
    // snapshots.
    const size_t callsBefore = fake.requests().size();
    const size_t logBefore = log().size();
    if (c.repair) fake.on("POST", "/chat/completions", *c.repair);
    FakeBooks books(c.rows);
    Plan plan = aiPlan(c.withReport);
    Execution run = execute(services, plan, books.runner());

    ASSERT_TRUE(run.result);
    // Folds the result into one number: its row count, or kFails when it is an error.
    EXPECT_EQ(run.result->ok() ? static_cast<int>(run.result->value().rows.size()) : kFails, c.shown);
    EXPECT_EQ(books.ran, c.ran);
    EXPECT_EQ(run.repaired, c.repaired);
    // plan.SQL changes only when the repair produced SQL.
    EXPECT_EQ(plan.SQL, c.repaired ? kFixed : kAsked);
    EXPECT_EQ(run.fellBack, c.fellBack);
    EXPECT_EQ(plan.Title, c.fellBack ? "Debtors Outstanding (receivable)" : "Names");
    EXPECT_EQ(plan.via, c.fellBack ? "" : "Custom");
    EXPECT_EQ(plan.totals, c.fellBack ? std::vector<std::string>{"Receivable"} : std::vector<std::string>{});
    EXPECT_EQ(plan.asOnTitle, c.fellBack);
    EXPECT_EQ(plan.Message, c.message);
    // Searching from logBefore confines the match to this case's lines; an empty expected line
    // matches trivially.
    EXPECT_NE(log().find(c.logLine, logBefore), std::string::npos) << c.logLine;
    // Only a query that failed is sent back to the AI, with its own plan and SQLite's complaint.
    auto requests = fake.requests();
    ASSERT_EQ(requests.size() - callsBefore, c.repair ? 1u : 0u);
    if (!c.repair) continue;
    // The repair request ends with the AI's earlier reply as the assistant turn, then the repair
    // prompt with SQLite's complaint put in place of {error]. The expected text therefore pins the
    // prompt file's wording.
    ojson msgs = parseJson(requests.back().body)["messages"];
    ASSERT_GE(msgs.size(), 2u);
    EXPECT_EQ(msgs[msgs.size() - 2]["content"].get<std::string>(), plan.reply);
    EXPECT_EQ(msgs.back()["content"].get<std::string>(),
              "That SQL failed in SQLite with: no such column: nme\n"
              "Keep the same \"need\", \"from\" and \"to\". Reply with the corrected JSON only.");
  }
}

// A ready-made report that fails is the report's own fault: the AI is not asked to mend it.
TEST_F(ExecutionTest, AReadyMadeReportIsNeverRepaired) {
  // Every query fails here. With msgs cleared, execute skips the repair, and without fbSQL there
  // is no fallback, so the first failure is returned untouched.
  FakeBooks books;
  Plan plan = aiPlan(false);
  plan.msgs.clear();
  Execution run = execute(services, plan, books.runner());
  ASSERT_TRUE(run.result);
  EXPECT_EQ(run.result->error().msg, "no such column: nme");
  EXPECT_EQ(books.ran, std::vector<std::string>{kAsked});
  EXPECT_TRUE(fake.requests().empty());
}

TEST_F(ExecutionTest, NarrowsToTheNameTheWordsMean) {
  using commands::kToday, commands::kTally;
  // Two ledgers begin with "Sharma", so a bare "sharma" is ambiguous and the plan becomes a "Which
  // one?" question. "xyzzy" matches nothing, so all parties are shown with a note.
  const CompanyNames names{{"Sharma Kirana Stores", "Sharma Traders", "Verma Stores"}, {"Parle-G Biscuit"}};
  struct Case {
    const char* command;
    bool runs;  // false: the plan became a question
    std::string title, bound, message;
  } cases[] = {
      {"statement of account of sharma traders", true, "Ledger Statement: Sharma Traders", "Sharma Traders", ""},
      {"sundry debtors xyzzy", true, "Debtors Outstanding (receivable)", "",
       "No party or item named 'xyzzy' was found; showing all parties."},
      {"sharma ka khata", false, "Trial Balance (ledger-wise)", "", ""},
      {"sundry debtors", true, "Debtors Outstanding (receivable)", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    // Every query gives one row, so any run succeeds and only narrowing decides the outcome.
    FakeBooks books({}, 1, names);
    Plan plan = builtinPlan(c.command, kToday, kTally);
    const std::string asked = plan.SQL;
    Execution run = execute(services, plan, books.runner());
    // Names are read only when builtinPlan left name words in the plan.
    EXPECT_EQ(books.namesRead, plan.nameWords.empty() ? 0 : 1);
    EXPECT_EQ(plan.Title, c.title);
    EXPECT_EQ(plan.Message, c.message);
    if (!c.runs) {
      EXPECT_FALSE(run.result);
      EXPECT_TRUE(books.ran.empty());
      // The first line of the question lists the candidates in the order the names hold them.
      EXPECT_EQ(plan.Answer.substr(0, plan.Answer.find('\n')), "Which one? Sharma Kirana Stores, Sharma Traders");
      continue;
    }
    ASSERT_TRUE(run.result);
    ASSERT_EQ(books.ran.size(), 1u);
    // The name stays a bound value, never SQL text.
    EXPECT_EQ(books.boundName, c.bound);
    EXPECT_EQ(books.ran[0].find("Sharma"), std::string::npos);
    // Without a bound name, the SQL runs exactly as builtinPlan built it.
    if (c.bound.empty()) {
      EXPECT_EQ(books.ran[0], asked);
    }
  }
}

// A failed names read is returned as the result before any query runs.
TEST_F(ExecutionTest, NamesThatCannotBeReadStopTheRun) {
  FakeBooks books({}, 1, errorf("database disk image is malformed"));
  Plan plan = builtinPlan("statement of account of sharma traders", commands::kToday, commands::kTally);
  Execution run = execute(services, plan, books.runner());
  ASSERT_TRUE(run.result);
  EXPECT_EQ(run.result->error().msg, "database disk image is malformed");
  EXPECT_TRUE(books.ran.empty());
}

}  // namespace

}  // namespace hisabot::planner
