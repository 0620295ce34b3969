// The stand-in's own checks: the interpreter's functions, the loader's refusals, exports over the
// company's objects read back by the bridge's decoder, replies and the screen.
#include <gtest/gtest.h>

#include "addon/addon.h"
#include "base/text.h"
#include "intake/body.h"
#include "tools/company/company.h"
#include "tools/standin/screen.h"
#include "tools/standin/tally_xml.h"
#include "tools/standin/tdl_run.h"

namespace hisabot::standin {
namespace {

constexpr const char* kOk = "<ENVELOPE><RESULT><STATUS>OK</STATUS></RESULT></ENVELOPE>";

// The add-on run over the sample company; every post is kept and answered OK.
struct Harness {
  explicit Harness(std::string_view text = addon::addonText(), BodyStyle style = {}) {
    auto p = Program::load(text);
    EXPECT_TRUE(p.ok()) << p.err.msg;
    program = std::move(p.val);
    RunHooks hooks;
    hooks.post = [this](const std::string& url, const std::string& body) -> Res<std::string> {
      posts.emplace_back(url, body);
      return {url.find("/plan?") != std::string::npos && !planReply.empty() ? planReply : kOk, {}};
    };
    hooks.style = style;
    hooks.machineDate = "2025-03-31";
    runner = std::make_unique<Runner>(program, company::sampleCompany(), std::move(hooks));
    plannedPeriod("1-Apr-2024", "31-Mar-2025");
  }
  // The body a send collection posts, as the bridge's decoder reads it.
  // The plan's period, which the voucher exports set for themselves.
  void plannedPeriod(const char* from, const char* to) {
    (void)runner->setVariable("vAIFrom", company::Value::ofText(from));
    (void)runner->setVariable("vAITo", company::Value::ofText(to));
  }
  intake::datasetRows sent(const char* collection) {
    posts.clear();
    auto walked = runner->walk(collection);
    EXPECT_TRUE(walked.ok()) << walked.err.msg;
    return posts.empty() ? intake::datasetRows{} : intake::bodyRows(posts.back().second);
  }
  Program program;
  std::unique_ptr<Runner> runner;
  std::vector<std::pair<std::string, std::string>> posts;
  std::string planReply;  // what /plan answers; empty: kOk
};

std::string text(Runner& r, const char* expr) {
  auto v = r.evaluate(expr);
  EXPECT_TRUE(v.ok()) << expr << ": " << v.err.msg;
  return asText(v.val);
}

TEST(TdlFunctions, EachBehaviourOfTheTable) {
  Harness h;
  const std::pair<const char*, const char*> cases[] = {
      {"$$String:$$Date:\"1-Apr-2024\":UniversalDate", "20240401"},
      {"$$String:$$Date:\"05/11/2024\"", "5-Nov-2024"},
      {"$$String:$$Date:\"31-Foo-2024\"", ""},
      {"$$String:$$MachineDate:UniversalDate", "20250331"},
      {"$$StringFindAndReplace:\"sales this month\":\" \":\"%20\"", "sales%20this%20month"},
      {"$$PercEncode:\"a&b c+\"", "a%26b%20c%2B"},
      {"$$String:$$NumValue:\"1500.5\"", "1500.50"},
      {"$$String:(0 - 1500)", "(-)1500"},
      {"$$String:$$Number:\"12 Bag\"", "12"},
      {"$$IsEmpty:\"\"", "Yes"},
      {"$$IsEmpty:\" x\"", "No"},
      {"$$IsSales:\"Tax Invoice\"", "Yes"},
      {"$$IsPurchase:\"Purchase GST\"", "Yes"},
      {"$$IsSales:\"Receipt\"", "No"},
      {"$$IsJournal:\"No Such Type\"", "No"},
      {"$$IsCreditNote:\"Credit Note\"", "Yes"},
      {"If 2 < 10 Then \"number order\" Else \"text order\"", "number order"},
      {"NOT No AND NOT No", "Yes"},
      {"NOT (Yes AND No) OR No", "Yes"},
      {"\"a\" + \"b\" + 1", "ab1"},
      {"##vAIA1 = \"F\"", "Yes"},
      {"$$String:##SVFromDate", "1-Apr-2024"},
  };
  for (const auto& [expr, want] : cases) EXPECT_EQ(text(*h.runner, expr), want) << expr;
  EXPECT_GE(functionTable().size(), 17u);
}

TEST(TdlLoader, RefusesWhatItCannotExecuteNamingDefinitionAndLine) {
  std::string base = "[Collection: AIB C]\n    Type : Ledger\n\n[System: Formula]\n    AIB F : $Name\n";
  const std::pair<std::string, std::string> cases[] = {
      {base + "    AIB G : $$NoSuchFn:$Name\n", "[System: Formula] AIB G (line 6): unknown function $$NoSuchFn"},
      {base + "    AIB G : @@AIBH\n    AIB H : @@AIBG\n", "refers to itself"},
      {base + "[Part: AIB P]\n    Line : AIB L\n    Repeat : AIB L : AIB Missing\n[Line: AIB L]\n    Field : AIB X\n"
              "[Field: AIB X]\n    Set As : $Name\n",
       "[Part: AIB P] (line 8): Collection AIB Missing is not defined"},
      {base + "[Collection: AIB D]\n    Child Of : \"Cash\"\n", "[Collection: AIB D] (line 7): the stand-in cannot execute the collection attribute CHILDOF"},
      {base + "[Function: AIB Fn]\n    000 : Beep : 3\n", "[Function: AIB Fn] (line 7): the stand-in cannot execute the action Beep"},
      {base + "[Function: AIB Fn]\n    000 : If : Yes\n", "a block that is never closed"},
      {base + "    AIB G : ##vX Starting With \"a\"\n", "not documented for the host"},
      {base + "[Collection: AIB C]\n    Type : Group\n", "defined again at line 6"},
  };
  for (const auto& [text, want] : cases) {
    auto p = Program::load(text);
    ASSERT_FALSE(p.ok()) << text;
    EXPECT_NE(p.err.msg.find(want), std::string::npos) << p.err.msg;
  }
}

TEST(TdlRun, AnUnknownMethodStopsTheSendBeforeAnyPost) {
  std::string addon(addon::addonText());
  addon.replace(addon.find("Set As : $Name\n    XML Tag : \"GNAME\""), 14, "Set As : $Nme");
  Harness h(addon);
  auto walked = h.runner->walk("AIB SendGrp");
  ASSERT_FALSE(walked.ok());
  EXPECT_NE(walked.err.msg.find("[Field: AIB GName] (line "), std::string::npos) << walked.err.msg;
  EXPECT_NE(walked.err.msg.find("unknown method $NME on a Group"), std::string::npos) << walked.err.msg;
  EXPECT_TRUE(h.posts.empty());
}

// The exports over the object model give the figures the model's own rendering gives.
TEST(TdlRun, EveryDatasetMatchesTheModelInBothEncodings) {
  const company::Company& c = company::sampleCompany();
  intake::datasetRows model = company::companyRows(c);
  const std::pair<const char*, const char*> sends[] = {
      {"AIB SendGrp", "groups"},   {"AIB SendLed", "ledgers"},     {"AIB SendStk", "stock"},
      {"AIB SendVch", "vouchers"}, {"AIB SendInv", "inventory"}, {"AIB SendBil", "bills"},
  };
  for (BodyStyle style : {BodyStyle{}, BodyStyle{.indent = false, .utf16 = true, .bom = true}}) {
    Harness h(addon::addonText(), style);
    for (const auto& [collection, name] : sends) {
      SCOPED_TRACE(std::string(collection) + (style.utf16 ? " UTF-16LE" : " UTF-8"));
      intake::datasetRows back = h.sent(collection);
      ASSERT_EQ(back.count(name), 1u);
      const intake::Rows& want = model.at(name);
      const intake::Rows& got = back.at(name);
      ASSERT_EQ(got.size(), want.size());
      for (size_t r = 0; r < want.size(); ++r) {
        for (auto tag : want.dataset().tags) {
          EXPECT_EQ(got[r][tag], trimSpace(want[r][tag])) << "row " << r << " " << tag;
        }
      }
    }
  }
}

TEST(TdlRun, UserMadeTypesKeepTheirBaseAndSetAsideVouchersStayOut) {
  Harness h;
  intake::datasetRows back = h.sent("AIB SendVch");
  const intake::Rows& rows = back.at("vouchers");
  size_t taxInvoices = 0;
  for (size_t r = 0; r < rows.size(); ++r) {
    EXPECT_NE(rows[r]["VNO"].substr(0, 2), "X-");
    EXPECT_NE(rows[r]["VNO"].substr(0, 4), "OPT-");
    if (rows[r]["VTYPE"] != "Tax Invoice") continue;
    ++taxInvoices;
    EXPECT_EQ(rows[r]["VBASE"], "Sales");
    EXPECT_FALSE(rows[r]["VGSTIN"].empty());
  }
  EXPECT_GT(taxInvoices, 10u);
}

TEST(TdlRun, VoucherCollectionsHonourTheCurrentPeriod) {
  Harness h;
  h.plannedPeriod("1-Jun-2024", "30-Jun-2024");
  intake::datasetRows back = h.sent("AIB SendInv");
  const intake::Rows& rows = back.at("inventory");
  ASSERT_GT(rows.size(), 5u);
  for (size_t r = 0; r < rows.size(); ++r) EXPECT_EQ(rows[r]["IDATE"].substr(0, 6), "202406");
}

TEST(TdlRun, FunctionsWalkBranchAndReturn) {
  Harness h(
      "[Variable: vN]\n    Type : Number\n[Variable: vS]\n    Type : String\n"
      "[System: Variable]\n    vN : 0\n    vS : \"\"\n"
      "[Collection: AIB Debtors]\n    Type : Ledger\n    Filter : AIB IsDebtor\n"
      "[System: Formula]\n    AIB IsDebtor : $Parent = \"Sundry Debtors\"\n"
      "[Function: AIB Count]\n    Parameter : pStop : Number\n"
      "    000 : Walk Collection : AIB Debtors\n"
      "    010 :     If : ##vN < ##pStop\n    020 :         Set : vN : ##vN + 1\n"
      "    030 :     Else\n    040 :         Set : vS : $Name\n    050 :         Return\n    060 :     End If\n"
      "    070 : End Walk\n    080 : Set : vS : \"all\"\n");
  ASSERT_TRUE(h.runner->call("AIB Count", {company::Value::ofNumber(2)}).ok());
  EXPECT_EQ(h.runner->variable("vN").num, 2);
  EXPECT_EQ(h.runner->variable("vS").text, "Patel Super Mart");
  ASSERT_TRUE(h.runner->call("AIB Count", {company::Value::ofNumber(100)}).ok());
  EXPECT_EQ(h.runner->variable("vS").text, "all");
}

TEST(TdlRun, PlanAddressAndBodyFollowTheAddOn) {
  Harness h(addon::addonText(), {.indent = false});
  (void)h.runner->setVariable("vAICmd", company::Value::ofText("\u0907\u0938 \u092E\u0939\u0940\u0928\u0947 sales & co"));
  (void)h.runner->setVariable("vAIPFrom", company::Value::ofText("1-Apr-2024"));
  (void)h.runner->setVariable("vAIPTo", company::Value::ofText("31-Mar-2025"));
  ASSERT_TRUE(h.runner->walk("AIB Plan").ok());
  ASSERT_EQ(h.posts.size(), 1u);
  EXPECT_EQ(h.posts[0].first, "http://localhost:8765/plan?f=1-Apr-2024&t=31-Mar-2025")
      << "the command travels only in the body";
  EXPECT_EQ(h.posts[0].second,
            "<ENVELOPE><ASK><CMD>\u0907\u0938 \u092E\u0939\u0940\u0928\u0947 sales &amp; co</CMD>"
            "<COMPANY>Shree Ganesh Traders</COMPANY><TODAY>20250331</TODAY>"
            "<PFROM>20240401</PFROM><PTO>20250331</PTO><PFROM2>1-Apr-2024</PFROM2><PTO2>31-Mar-2025</PTO2>"
            "</ASK></ENVELOPE>");
}

TEST(TdlRun, DataAndRunCarryTheNumberThePlanGave) {
  Harness h;
  h.planReply =
      "<ENVELOPE><PLAN><STATUS>OK</STATUS><FROM>1-Apr-2024</FROM><TO>31-Mar-2025</TO><NGRP>Y</NGRP><NLED>Y</NLED>"
      "<PLANNO>4711</PLANNO></PLAN></ENVELOPE>";
  (void)h.runner->setVariable("vAICmd", company::Value::ofText("ledgers"));
  ASSERT_TRUE(h.runner->call("AIB Process", {}).ok());
  std::vector<std::string> urls;
  for (const auto& [url, body] : h.posts) urls.push_back(url);
  ASSERT_EQ(urls.size(), 4u);
  EXPECT_EQ(std::vector<std::string>(urls.begin() + 1, urls.end()),
            (std::vector<std::string>{"http://localhost:8765/data?plan=4711", "http://localhost:8765/data?plan=4711",
                                      "http://localhost:8765/run?plan=4711"}));
}

TEST(StandinReplies, RecordsUnderTheEnvelope) {

  auto rows = replyRecords("<ENVELOPE><ROW><C1>a &amp; b</C1><C2>&#8377;5</C2></ROW><ROW><C1></C1></ROW></ENVELOPE>",
                           "ROW");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0]["C1"], "a & b");
  EXPECT_EQ(rows[0]["C2"], "\u20B95");
  EXPECT_EQ(rows[1]["C1"], "");
  EXPECT_TRUE(replyRecords("forbidden\n", "ROW").empty());
}

TEST(StandinScreen, ColumnsTakeTheirClassWidths) {
  ResultScreen s;
  s.command = "x";
  s.cols = 3;
  s.rowCount = "1";
  s.headings = {"Party", "Date", "Amount", "", "", "", "", "", "", ""};
  s.classes = {"F", "S", "N", "M", "M", "M", "M", "M", "M", "M"};
  s.rows = {{"Sharma Kirana", "01-04-2024", "1,500.00"}};
  std::string screen = drawScreen(s);
  // F takes what S and N leave of 118 characters; N is right-aligned; borders sit inside the widths.
  std::string row = "Sharma Kirana" + std::string(118 - 11 - 15 - 13, ' ') + "|01-04-2024|      1,500.00\n";
  EXPECT_NE(screen.find(row), std::string::npos) << screen;
  EXPECT_NE(screen.find("\nRows : 1     |     Esc = back"), std::string::npos);

  s.classes[1] = "Q";  // an unknown class shows nothing for its column
  EXPECT_NE(drawScreen(s).find("Sharma Kirana" + std::string(118 - 15 - 13, ' ') + "|      1,500.00\n"),
            std::string::npos);
}

}  // namespace
}  // namespace hisabot::standin
