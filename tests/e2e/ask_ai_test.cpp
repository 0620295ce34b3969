// End to end with an AI provider: a fake OpenAI-compatible API reached as the "custom" provider.
#include "base/json_util.h"
#include "planner/fake_provider.h"
#include "tests/e2e/e2e_fixture.h"
#include "tools/company/company.h"
#include "tools/standin/http_post.h"

#include <nlohmann/json.hpp>

namespace hisabot::e2e {

namespace {

// As the tests expect, this suffix ends the title of every answer the planner produced.
constexpr const char* kVia = "   (Custom (any OpenAI-compatible API))";

class AskAI : public EndToEnd {
 protected:
  // The bridge is pointed at the fake as the "custom" provider.
  void SetUp() override {
    ojson config = {{"provider", "custom"},
                    {"custom_url", fake_.origin() + "/v1"},
                    {"models", {{"custom", "fake-model"}}},
                    {"fallback", false}};
    ASSERT_NO_FATAL_FAILURE(startBridge(config.dump()));
  }

  // The planner answers every chat call with this plan from now on.
  void plan(const ojson& p) { fake_.on("POST", planner::FakeProvider::kChatPath, {200, planner::FakeProvider::chatReply(p.dump())}); }

  // Tally whose next command gets `repair` as the planner's second answer, after /plan.
  std::unique_ptr<standin::TallySide> tallyRepairedWith(const ojson& repair) {
    auto t = tally();
    // The real post runs first, and only after /plan has consumed the first chat answer is the
    // fake's reply switched to `repair`, so the next chat call, the repair, gets it. `repair` is
    // captured by value because the poster outlives this call.
    t->poster = [this, repair](const std::string& url, const std::string& body, const std::string& type) {
      auto reply = standin::postTo(url, body, type);
      if (url.find("/plan") != std::string::npos) plan(repair);
      return reply;
    };
    return t;
  }

  // The chat messages of each planner call, in order.
  std::vector<ojson> chatMessages() const {
    std::vector<ojson> out;
    for (const auto& r : fake_.requests()) {
      if (r.path != planner::FakeProvider::kChatPath) continue;
      ojson request = parseJson(r.body);
      out.push_back(request["messages"]);
    }
    return out;
  }

  planner::FakeProvider fake_;
};

const ojson kGroups = {{"need", {"groups"}}, {"sql", "SELECT name AS \"Group\" FROM groups ORDER BY name"},
                       {"title", "Groups"}};

// The plan names June 2024, so the title carries that period and both row dates fall in it.
// Afterward Tally's own period is restored. The second command names no period, so the same plan
// runs over Tally's period instead.
TEST_F(AskAI, PeriodIsThePlannersOnlyWhenTheCommandNamesOne) {
  plan({{"need", {"vouchers"}},
        {"from", "2024-06-01"},
        {"to", "2024-06-30"},
        {"sql", "SELECT MIN(date) AS \"First\", MAX(date) AS \"Last\" FROM voucher_entries"},
        {"title", "Span"}});
  auto t = tally();
  auto named = t->ask("entries of june 2024");
  ASSERT_TRUE(named.ok()) << named.error().msg;
  EXPECT_EQ(named.value().title, std::string("Span   [1-Jun-2024 to 30-Jun-2024]") + kVia);
  ASSERT_EQ(named.value().rows.size(), 1u);
  EXPECT_TRUE(named.value().rows[0][0].ends_with("-Jun-2024")) << named.value().rows[0][0];
  EXPECT_TRUE(named.value().rows[0][1].ends_with("-Jun-2024")) << named.value().rows[0][1];
  EXPECT_EQ(t->periodFrom(), "2024-04-01");  // Tally's own period is back

  auto unnamed = t->ask("entries party wise");
  ASSERT_TRUE(unnamed.ok());
  EXPECT_EQ(unnamed.value().title, std::string("Span   [1-Apr-2024 to 31-Mar-2025]") + kVia);
  EXPECT_TRUE(unnamed.value().rows[0][0].ends_with("-Apr-2024")) << unnamed.value().rows[0][0];
  EXPECT_TRUE(unnamed.value().rows[0][1].ends_with("-Mar-2025")) << unnamed.value().rows[0][1];
}

// The first plan selects a missing column, and the repair hook makes the second chat answer
// kGroups. The test checks for exactly two chat calls, and that the second call's last message
// starts with the SQLite error text; rfind at 0 is a prefix test.
TEST_F(AskAI, RejectedQueryIsRepairedOnce) {
  plan({{"need", {"groups"}}, {"sql", "SELECT nme FROM groups"}, {"title", "Groups"}});
  auto s = tallyRepairedWith(kGroups)->ask("list my account groups");
  ASSERT_TRUE(s.ok()) << s.error().msg;
  EXPECT_EQ(s.value().status, "OK");
  EXPECT_EQ(s.value().headings[0], "Group");
  EXPECT_EQ(s.value().rowCount, std::to_string(company::sampleCompany().groups.size()));
  EXPECT_NE(log().find("  ! SQL error, asking the AI to fix it: "), std::string::npos) << log();
  EXPECT_NE(log().find("  sql (fixed): SELECT name AS \"Group\""), std::string::npos);
  auto calls = chatMessages();
  ASSERT_EQ(calls.size(), 2u);
  std::string ask = calls[1].back()["content"];
  EXPECT_EQ(ask.rfind("That SQL failed in SQLite with: ", 0), 0u) << ask;
}

// The repair repeats the broken plan, so both attempts fail and the bridge falls back to the
// report matching the command. Then a plan with WHERE 0 returns no rows and falls back to the same
// report with the same rows.
TEST_F(AskAI, FailedOrEmptyQueryFallsBackToTheMatchingReport) {
  const ojson broken = {{"need", {"ledgers"}}, {"sql", "SELECT nme FROM ledgers"}, {"title", "Dues"},
                        {"message", "Largest first"}};
  plan(broken);
  auto failed = tallyRepairedWith(broken)->ask("sundry debtors ka outstanding dikhao");
  ASSERT_TRUE(failed.ok()) << failed.error().msg;
  EXPECT_EQ(failed.value().title, "Debtors Outstanding (receivable)   [as on 31-Mar-2025]");
  EXPECT_EQ(failed.value().message,
            "The AI's query could not run; showing the closest ready-made report: Debtors Outstanding (receivable).");
  EXPECT_NE(failed.value().rowCount, "0");

  plan({{"need", {"ledgers"}}, {"sql", "SELECT name FROM ledgers WHERE 0"}, {"title", "Dues"}});
  auto empty = tally()->ask("debtors outstanding");
  ASSERT_TRUE(empty.ok());
  EXPECT_EQ(empty.value().title, "Debtors Outstanding (receivable)   [as on 31-Mar-2025]");
  EXPECT_EQ(empty.value().message,
            "The AI's query found nothing; showing the closest ready-made report: Debtors Outstanding (receivable).");
  EXPECT_EQ(empty.value().rows, failed.value().rows);
  EXPECT_NE(log().find("  ! the AI's query gave no rows; using the report \"Debtors Outstanding"),
            std::string::npos);

  // Neither exchange is remembered: the next call carries no history.
  plan(kGroups);
  ASSERT_TRUE(tally()->ask("groups please").ok());
  // Two messages are the system text and the new command alone.
  EXPECT_EQ(chatMessages().back().size(), 2u);
}

// Both attempts fail and no report matches the command, so the status is ERR with the plan's title
// and a placeholder row.
TEST_F(AskAI, QueryWithoutRepairOrReportIsAnError) {
  const ojson broken = {{"need", {"groups"}}, {"sql", "SELECT nme FROM groups"}, {"title", "Broken"}};
  plan(broken);
  auto s = tallyRepairedWith(broken)->ask("xyzzy plugh");
  ASSERT_TRUE(s.ok());
  EXPECT_EQ(s.value().status, "ERR");
  EXPECT_EQ(s.value().title, "Broken");
  EXPECT_EQ(s.value().message,
            "The AI's query could not run, and no ready-made report fits this command. Please say it in other words.");
  EXPECT_NE(log().find("no such column: nme"), std::string::npos);
  EXPECT_EQ(firstColumn(s.value()), std::vector<std::string>{"(No records found)"});
}

TEST_F(AskAI, AnswerInWordsNeedsNoData) {
  plan({{"need", ojson::array()}, {"title", "Namaste"}, {"answer", "Namaste!\nGSTR-1 is due on the 11th."}});
  auto t = tally();
  auto s = t->ask("namaste, GSTR-1 kab bharna hai?");
  ASSERT_TRUE(s.ok());
  EXPECT_EQ(s.value().status, "OK");
  EXPECT_EQ(s.value().title, "Namaste");
  EXPECT_EQ(s.value().headings[0], "Answer");
  // The answer's text is split at the newline into one row per line under the heading "Answer".
  EXPECT_EQ(firstColumn(s.value()), (std::vector<std::string>{"Namaste!", "GSTR-1 is due on the 11th."}));
  EXPECT_EQ(t->exchanged().size(), 3u);  // plan, run, rows: no dataset
}

TEST_F(AskAI, PlannerHearsTheLastThreeExchanges) {
  plan(kGroups);
  auto t = tally();
  for (int i = 1; i <= 8; ++i) ASSERT_TRUE(t->ask("command " + std::to_string(i)).ok());
  auto calls = chatMessages();
  ASSERT_EQ(calls.size(), 8u);
  // With k earlier commands the size is 2 + 2 * min(k, 3). For the eighth call that means index 0
  // is the system text, indexes 1 to 6 are commands 5 to 7 each followed by its plan, and index 7
  // is the new message.
  const size_t expected[] = {2, 4, 6, 8, 8, 8, 8, 8};  // the system text, history pairs, the new message
  for (size_t i = 0; i < calls.size(); ++i) EXPECT_EQ(calls[i].size(), expected[i]) << "call " << i + 1;
  // The eighth call recalls commands 5 to 7 as bare texts, each with the plan it got.
  EXPECT_EQ(calls[7][1]["content"], "command 5");
  EXPECT_EQ(calls[7][2]["role"], "assistant");
  EXPECT_EQ(parseJson(calls[7][2]["content"].get<std::string>())["title"], "Groups");
  EXPECT_EQ(calls[7][5]["content"], "command 7");
  std::string last = calls[7][7]["content"];
  // Only the new command is wrapped in further text after a blank line; the recalled commands stay
  // bare.
  EXPECT_NE(last.find("\n\nCommand: command 8"), std::string::npos) << last;
}

}  // namespace

}  // namespace hisabot::e2e
