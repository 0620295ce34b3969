// The stand-in's own checks: the interpreter's functions, the loader's refusals, exports over the
// company's objects read back by the bridge's decoder, replies and the screen.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <tuple>

#include "addon/addon.h"
#include "base/text.h"
#include "intake/body_stream.h"
#include "intake/datasets.h"
#include "intake/values.h"
#include "tools/company/company.h"
#include "tools/standin/company_view.h"
#include "tools/standin/host_readings.h"
#include "tools/standin/screen.h"
#include "tools/standin/tally_xml.h"
#include "tools/standin/tdl_run.h"

namespace hisabot::standin {
namespace {

constexpr const char* kOk = "<ENVELOPE><RESULT><STATUS>OK</STATUS></RESULT></ENVELOPE>";

// The add-on run over the sample company; every post is kept and answered OK.
struct Harness {
  // Any test may pass its own program text; a load failure is reported, but construction continues
  // with whatever value the result holds.
  explicit Harness(std::string_view text = addon::addonText(), BodyStyle style = {}, HostReadings host = {}) {
    auto p = Program::load(text);
    EXPECT_TRUE(p.ok()) << p.error().msg;
    program = std::move(p.value());
    RunHooks hooks;
    // Every post is recorded in order before it is answered, so tests can check both the URLs and
    // the bodies.
    hooks.post = [this](const std::string& url, const std::string& body) -> Res<std::string> {
      posts.emplace_back(url, body);
      // Only an address containing "/plan?" gets planReply, and only when it is set; every other
      // post gets kOk.
      return url.find("/plan?") != std::string::npos && !planReply.empty() ? planReply : kOk;
    };
    hooks.style = style;
    hooks.host = host;
    hooks.machineDate = "2025-03-31";
    runner = std::make_unique<Runner>(program, company::sampleCompany(), std::move(hooks));
    // Defaults to the whole financial year so voucher exports cover the entire sample company
    // unless a test narrows the period.
    plannedPeriod("1-Apr-2024", "31-Mar-2025");
  }
  // The body a send collection posts, as the bridge's decoder reads it.
  // The plan's period, which the voucher exports set for themselves.
  void plannedPeriod(const char* from, const char* to) {
    (void)runner->setVariable("vAIFrom", company::Value::ofText(from));
    (void)runner->setVariable("vAITo", company::Value::ofText(to));
  }
  // Clears earlier posts, walks the collection and decodes only the last body posted; a walk that
  // posts nothing yields an empty map, so a later at() on it throws.
  intake::datasetRows sent(const char* collection) {
    posts.clear();
    auto walked = runner->walk(collection);
    EXPECT_TRUE(walked.ok()) << walked.error().msg;
    if (posts.empty()) return {};
    intake::BodyDecoder decoder;
    decoder.feed(posts.back().second);
    return decoder.finish();
  }
  Program program;
  std::unique_ptr<Runner> runner;
  std::vector<std::pair<std::string, std::string>> posts;
  std::string planReply;  // what /plan answers; empty: kOk
};

// Evaluates one expression and renders it as text; an evaluation error is reported with the
// expression before the value is read.
std::string text(Runner& r, const char* expr) {
  auto v = r.evaluate(expr);
  EXPECT_TRUE(v.ok()) << expr << ": " << v.error().msg;
  return asText(v.value());
}

// Each case pairs an expression with its expected text, e.g. an unparseable date gives empty text
// and a negative number prints with the "(-)" prefix.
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
      {base + "    AIB G : $$ToValue:##SVToDate:\"x\"\n", "its second argument is not one"},
      {base + "[Collection: AIB C]\n    Type : Group\n", "defined again at line 6"},
      {base + "[Field: AIB X]\n    Use : AIB Missing\n", "[Field: AIB X] (line 7): Field AIB Missing is not defined"},
      {base + "[Form: AIB F]\n    On : Form Accept : Yes : Beep\n",
       "[Form: AIB F] (line 7): the stand-in cannot execute the event action Beep"},
  };
  for (const auto& [text, want] : cases) {
    auto p = Program::load(text);
    ASSERT_FALSE(p.ok()) << text;
    // Each expected message only has to appear somewhere in the error, so a case can check just a
    // phrase.
    EXPECT_NE(p.error().msg.find(want), std::string::npos) << p.error().msg;
  }
}

TEST(TdlRun, AnUnknownMethodStopsTheSendBeforeAnyPost) {
  std::string addon(addon::addonText());
  // Replaces the 14 characters "Set As : $Name" with "Set As : $Nme"; including the CR LF and the
  // GNAME tag in the search pins the edit to the group-name field.
  addon.replace(addon.find("Set As : $Name\r\n    XML Tag : \"GNAME\""), 14, "Set As : $Nme");
  Harness h(addon);
  auto walked = h.runner->walk("AIB SendGrp");
  ASSERT_FALSE(walked.ok());
  EXPECT_NE(walked.error().msg.find("[Field: AIB GName] (line "), std::string::npos) << walked.error().msg;
  EXPECT_NE(walked.error().msg.find("unknown method $NME on a Group"), std::string::npos) << walked.error().msg;
  // The error must stop the walk before the body is sent, so nothing was posted.
  EXPECT_TRUE(h.posts.empty());
}

// The exports over the object model give the figures the model's own rendering gives.
TEST(TdlRun, EveryDatasetMatchesTheModelInBothEncodings) {
  const company::Company& c = company::sampleCompany();
  intake::datasetRows model = company::companyRows(c);
  // Runs once with the default body style and once without indentation as UTF-16LE with a BOM, so
  // the decoder is tested on both encodings.
  for (BodyStyle style : {BodyStyle{}, BodyStyle{.indent = false, .utf16 = true, .bom = true}}) {
    Harness h(addon::addonText(), style);
    for (const intake::Dataset& dataset : intake::datasets) {
      // A dataset's send collection is named "AIB Send" followed by its request code.
      const std::string collection = "AIB Send" + std::string(dataset.request), name(dataset.name);
      SCOPED_TRACE(collection + (style.utf16 ? " UTF-16LE" : " UTF-8"));
      intake::datasetRows back = h.sent(collection.c_str());
      ASSERT_EQ(back.count(name), 1u);
      const intake::Rows& want = model.at(name);
      const intake::Rows& got = back.at(name);
      ASSERT_EQ(got.size(), want.size());
      for (size_t r = 0; r < want.size(); ++r) {
        for (auto tag : want.dataset().tags) {
          // The model's value is trimmed before comparing, because the decoded export carries no
          // surrounding spaces.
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
    // Vouchers numbered with an "X-" or "OPT-" prefix must never reach the export.
    EXPECT_NE(rows[r]["VNO"].substr(0, 2), "X-");
    EXPECT_NE(rows[r]["VNO"].substr(0, 4), "OPT-");
    if (rows[r]["VTYPE"] != "Tax Invoice") continue;
    ++taxInvoices;
    // A Tax Invoice is a user-made voucher type, and its row must report Sales as the base type
    // and carry a GSTIN.
    EXPECT_EQ(rows[r]["VBASE"], "Sales");
    EXPECT_FALSE(rows[r]["VGSTIN"].empty());
  }
  EXPECT_GT(taxInvoices, 10u);
}

// Whether or not the host limits a voucher collection to the period, the exports keep to the plan's; the
// earlier year's vouchers reach them only when the plan asks for that year.
TEST(TdlRun, VoucherExportsKeepToThePlansPeriodUnderEitherReading) {
  for (bool ignored : {false, true}) {
    SCOPED_TRACE(ignored ? "period ignored" : "period honoured");
    // The host reading decides whether the host limits voucher collections to the period; the
    // exports must give the same rows either way.
    Harness h(addon::addonText(), {}, {.voucherPeriodIgnored = ignored});
    h.plannedPeriod("1-Jun-2024", "30-Jun-2024");
    for (auto [collection, name, tag] : {std::tuple{"AIB SendInv", "inventory", "IDATE"}, {"AIB SendVch", "vouchers", "VDATE"}}) {
      intake::datasetRows back = h.sent(collection);
      const intake::Rows& rows = back.at(name);
      ASSERT_GT(rows.size(), 5u);
      // VDATE and IDATE are universal dates, so every row of a June 2024 period starts with
      // "202406".
      for (size_t r = 0; r < rows.size(); ++r) EXPECT_EQ(rows[r][tag].substr(0, 6), "202406");
    }
    h.plannedPeriod("1-Apr-2023", "31-Mar-2024");
    // Asking for the previous year brings in exactly the four vouchers the sample company holds
    // before April 2024.
    EXPECT_EQ(h.sent("AIB SendVch").at("vouchers").size(), 4u);
  }
}

TEST(HostReadings, SwitchesTakeOnlyTheirTwoValues) {
  HostReadings r;
  EXPECT_TRUE(setReading(r, "numvalue=magnitude").ok());
  EXPECT_TRUE(r.numValueMagnitude);
  EXPECT_TRUE(setReading(r, "numvalue=signed").ok());
  EXPECT_FALSE(r.numValueMagnitude);
  // An unknown value, a missing value, an unknown switch and an empty string are all refused, each
  // with the same message listing the accepted forms.
  for (const char* bad : {"numvalue=absolute", "numvalue", "colour=red", ""}) {
    Err err = setReading(r, bad);
    ASSERT_FALSE(err.ok()) << bad;
    EXPECT_NE(err.msg.find("voucher-period=honoured|ignored, numvalue=signed|magnitude"), std::string::npos) << err.msg;
  }
}

TEST(HostReadings, TextFormUnderStrictReadings) {
  const HostReadings strict{.crlfOnly = true, .longLinesRefused = true};
  // The prefix, 190 characters and the closing quote make a 204-character line, which is over the
  // 200-character limit.
  const std::string longLine = "    AIB F : \"" + std::string(190, 'x') + "\"";
  const std::pair<std::string, std::string> cases[] = {
      {"[Menu: A]\r\n    Title : \"a\"\r\n", ""},
      {"[Menu: A]\r\n    Title : \"a\"\n", "line 2 ends without CR LF"},
      {"[System: Formula]\r\n" + longLine + "\r\n", "line 2 is longer than 200 characters"},
  };
  for (const auto& [text, want] : cases) {
    Err err = textForm(strict, text);
    // Only the leading part of the message, as long as the expected text, is compared; an empty
    // expectation means the text must pass.
    EXPECT_EQ(err.msg.empty() ? "" : err.msg.substr(0, want.size()), want) << text;
    // Default readings accept every case, including the bare LF and the long line.
    EXPECT_TRUE(textForm({}, text).ok());
  }
  EXPECT_TRUE(textForm(strict, addon::addonText()).ok()) << "the add-on as installed";
}

// $$NumValue may drop the sign; each amount travels with its Dr/Cr side, so the bridge reads the same figures.
TEST(TdlRun, AmountsReadTheSameWhetherNumValueKeepsTheSign) {
  intake::datasetRows signedRows = Harness().sent("AIB SendVch");
  intake::datasetRows magnitude = Harness(addon::addonText(), {}, {.numValueMagnitude = true}).sent("AIB SendVch");
  const intake::Rows &a = signedRows.at("vouchers"), &b = magnitude.at("vouchers");
  ASSERT_EQ(a.size(), b.size());
  size_t credits = 0;
  for (size_t r = 0; r < a.size(); ++r) {
    // Counts signed credits, which print with the "(-)" prefix; the test requires more than 100 of
    // them, so the sign really differs between the readings.
    credits += a[r]["VAMT"].rfind("(-)", 0) == 0;
    EXPECT_EQ(b[r]["VAMT"].find('-'), std::string::npos);
    // intake::amount combines VAMT with the VAMTDC side, so the figure matches even though the
    // magnitude reading drops the minus.
    EXPECT_EQ(intake::amount(a[r], "VAMTDC", {"VAMT"}), intake::amount(b[r], "VAMTDC", {"VAMT"})) << "row " << r;
  }
  EXPECT_GT(credits, 100u);
}

// An amount as an export field of Type Amount writes it: Tally's sign (debit negative), empty for zero.
std::string amountField(company::Paise debitPositive) {
  // Zero gives empty text; otherwise the sign flips, e.g. a debit of 150000 paise prints
  // "-1500.00" and a credit of -150000 prints "1500.00".
  if (debitPositive == 0) return "";
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.2f", -static_cast<double>(debitPositive) / 100);
  return buf;
}

// Balances are read as on the plan's dates, whatever period Tally itself is in: the close as on
// the To date, a ledger's opening as on the From date, stock and bills as on the To date.
TEST(TdlRun, BalancesAnswerAsOnThePlansDates) {
  const company::Company& c = company::sampleCompany();
  Harness h;
  h.plannedPeriod("1-Jul-2024", "30-Sep-2024");
  // Openings are the closings on 30 June, the day before the From date of 1 July.
  auto closings = c.closings("2024-09-30"), openings = c.closings("2024-06-30");
  intake::datasetRows sent = h.sent("AIB SendLed");
  const intake::Rows& ledgers = sent.at("ledgers");
  ASSERT_EQ(ledgers.size(), c.ledgers.size());
  for (size_t r = 0; r < ledgers.size(); ++r) {
    std::string name(ledgers[r]["LNAME"]);
    EXPECT_EQ(ledgers[r]["LCLOSET"], amountField(closings.at(name))) << name;
    EXPECT_EQ(ledgers[r]["LOPENT"], amountField(openings.at(name))) << name;
  }

  auto stock = c.stockThrough("2024-09-30");
  sent = h.sent("AIB SendStk");
  const intake::Rows& items = sent.at("stock");
  ASSERT_EQ(items.size(), stock.size());
  for (size_t r = 0; r < items.size(); ++r) {
    // A zero quantity is exported as empty text, like a zero amount.
    EXPECT_EQ(items[r]["SQTYT"], stock[r].qty ? std::to_string(stock[r].qty) : "") << stock[r].item;
    EXPECT_EQ(items[r]["SVALUET"], amountField(stock[r].value)) << stock[r].item;
  }

  std::map<std::string, std::string> want, got;
  for (const auto& b : c.billsFromAllocations("2024-09-30")) {
    // Bills with nothing pending are left out, and each bill is keyed by party and reference so
    // the comparison ignores row order.
    if (b.pending != 0) want[b.party + " " + b.ref] = amountField(b.pending);
  }
  sent = h.sent("AIB SendBil");
  const intake::Rows& bills = sent.at("bills");
  for (size_t r = 0; r < bills.size(); ++r) {
    got[std::string(bills[r]["BPARTY"]) + " " + std::string(bills[r]["BREF"])] = bills[r]["BAMTT"];
  }
  EXPECT_EQ(got, want);
  EXPECT_GE(got.size(), 5u);
}

// What the model cannot date is refused: a method that is no balance, a day before the books
// begin, a date that is not one.
TEST(TdlRun, DatedReadsRefuseWhatTheModelCannotKnow) {
  const std::pair<const char*, const char*> cases[] = {
      {"$$ToValue:##SVToDate:$Name", "cannot date $NAME of a Ledger"},
      {"$$FromValue:##SVFromDate:$ClosingBalance", "only opening methods"},
      {"$$ToValue:$$Date:\"1-Jan-2024\":$ClosingBalance", "before the books begin on 2024-04-01"},
      {"$$ToValue:\"soon\":$ClosingBalance", "needs a date"},
  };
  for (const auto& [expr, want] : cases) {
    // A tiny program that walks the ledgers and reads the expression for each one; the first
    // ledger read already triggers each refusal.
    Harness h(std::string("[Variable: vS]\n    Type : String\n[System: Variable]\n    vS : \"\"\n"
                          "[Collection: AIB L]\n    Type : Ledger\n"
                          "[Function: AIB Read]\n    000 : Walk Collection : AIB L\n"
                          "    010 :     Set : vS : $$String:") + expr + "\n    020 : End Walk\n");
    Err err = h.runner->call("AIB Read");
    EXPECT_NE(err.msg.find(want), std::string::npos) << expr << ": " << err.msg;
  }
}

// A scaled company is its year several times over: on any day every balance and stock quantity
// is the factor times the original, and each party's bills still add up to its balance.
TEST(ScaledCompany, IsTheYearSeveralTimesOver) {
  const company::Company& c = company::sampleCompany();
  company::Company big = scaledCompany(c, 3);
  for (const char* day : {"2024-09-30", "2025-03-31"}) {
    SCOPED_TRACE(day);
    auto closings = c.closings(day), bigClosings = big.closings(day);
    // Every closing balance on the day must be exactly three times the original's.
    for (const auto& [name, amount] : closings) EXPECT_EQ(bigClosings.at(name), 3 * amount) << name;
    std::map<std::string, company::Paise> pending;
    for (const auto& b : big.billsFromAllocations(day)) pending[b.party] += b.pending;
    // Pending bills are summed per party in the scaled company and must equal that party's scaled
    // closing balance.
    for (const auto& [party, amount] : pending) EXPECT_EQ(amount, bigClosings.at(party)) << party;
    auto stock = c.stockThrough(day), bigStock = big.stockThrough(day);
    for (size_t i = 0; i < stock.size(); ++i) EXPECT_EQ(bigStock[i].qty, 3 * stock[i].qty) << stock[i].item;
  }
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
  // With pStop 2, two debtors are counted; the third takes the Else branch, records its name and
  // returns, so the step at 080 never runs.
  ASSERT_TRUE(h.runner->call("AIB Count", {company::Value::ofNumber(2)}).ok());
  EXPECT_EQ(h.runner->variable("vN").num, 2);
  EXPECT_EQ(h.runner->variable("vS").text, "Patel Super Mart");
  // With pStop 100 the walk ends without Return, so the step at 080 overwrites vS with "all".
  ASSERT_TRUE(h.runner->call("AIB Count", {company::Value::ofNumber(100)}).ok());
  EXPECT_EQ(h.runner->variable("vS").text, "all");
}

// Modify Variables fills the screen's variables; Create, which makes an object, is refused on a report without one.
TEST(TdlRun, EntryScreensOpenWithModifyVariables) {
  const std::string screen =
      "[Variable: vS]\n    Type : String\n[System: Variable]\n    vS : \"\"\n"
      "[Report: AIB R]\n    Form : AIB R\n[Form: AIB R]\n    Part : AIB R\n[Part: AIB R]\n    Line : AIB R\n"
      "[Line: AIB R]\n    Field : AIB R\n[Field: AIB R]\n    Type : String\n    Modifies : vS\n"
      "[Function: AIB Fn]\n    000 : ";
  Harness modify(screen + "Modify Variables : AIB R\n");
  // The scripted entry stands for the user filling AIB R with vS set to "typed" and accepting it.
  modify.runner->user = {UserEntry{"AIB R", true, {{"vS", "typed"}}}};
  ASSERT_TRUE(modify.runner->call("AIB Fn").ok());
  EXPECT_EQ(modify.runner->variable("vS").text, "typed");

  Harness create(screen + "Create : AIB R\n");
  create.runner->user = {UserEntry{"AIB R", true, {{"vS", "typed"}}}};
  Err err = create.runner->call("AIB Fn");
  ASSERT_FALSE(err.ok());
  EXPECT_NE(err.msg.find("[Function: AIB Fn] (line 17): Create opens a report to create an object"), std::string::npos)
      << err.msg;
}

TEST(TdlRun, PlanAddressAndBodyFollowTheAddOn) {
  // Indentation is off, so the body can be compared with one unbroken string.
  Harness h(addon::addonText(), {.indent = false});
  (void)h.runner->setVariable("vAICmd", company::Value::ofText("\u0907\u0938 \u092E\u0939\u0940\u0928\u0947 sales & co"));
  (void)h.runner->setVariable("vAIPFrom", company::Value::ofText("1-Apr-2024"));
  (void)h.runner->setVariable("vAIPTo", company::Value::ofText("31-Mar-2025"));
  ASSERT_TRUE(h.runner->walk("AIB Plan").ok());
  ASSERT_EQ(h.posts.size(), 1u);
  // The URL carries only the two period dates; the Devanagari command and the ampersand travel in
  // the body, where & is written as &amp;.
  EXPECT_EQ(h.posts[0].first, "http://localhost:8765/plan?f=1-Apr-2024&t=31-Mar-2025")
      << "the command travels only in the body";
  // Besides the command, the body carries the company's name, state and GSTIN, the machine date
  // and the period dates in both universal and display form.
  EXPECT_EQ(h.posts[0].second,
            "<ENVELOPE><ASK><CMD>\u0907\u0938 \u092E\u0939\u0940\u0928\u0947 sales &amp; co</CMD>"
            "<COMPANY>Shree Ganesh Traders</COMPANY><TODAY>20250331</TODAY>"
            "<PFROM>20240401</PFROM><PTO>20250331</PTO><PFROM2>1-Apr-2024</PFROM2><PTO2>31-Mar-2025</PTO2>"
            "<BOOKSFROM>20240401</BOOKSFROM><LASTENTRY>20250328</LASTENTRY><ALTVCHID>511</ALTVCHID><ALTMSTID>122</ALTMSTID>"
            "<CMPSTATE>Maharashtra</CMPSTATE><CMPGSTIN>27AAKFS4321Q1Z8</CMPGSTIN></ASK></ENVELOPE>");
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
  // One /plan post, two /data posts and one /run post; only the three after the plan are compared,
  // and each must carry PLANNO 4711 from the reply.
  ASSERT_EQ(urls.size(), 4u);
  EXPECT_EQ(std::vector<std::string>(urls.begin() + 1, urls.end()),
            (std::vector<std::string>{"http://localhost:8765/data?plan=4711", "http://localhost:8765/data?plan=4711",
                                      "http://localhost:8765/run?plan=4711"}));
}

TEST(StandinReplies, RecordsUnderTheEnvelope) {

  // The entity &amp; and the numeric character reference &#8377; must both be decoded, and an
  // empty element must give an empty value.
  auto rows = replyRecords("<ENVELOPE><ROW><C1>a &amp; b</C1><C2>&#8377;5</C2></ROW><ROW><C1></C1></ROW></ENVELOPE>",
                           "ROW");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0]["C1"], "a & b");
  EXPECT_EQ(rows[0]["C2"], "\u20B95");
  EXPECT_EQ(rows[1]["C1"], "");
  // A reply that is not an envelope yields no records at all.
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
  std::string row = "Sharma Kirana" + std::string(118 - 12 - 17 - 13, ' ') + "|01-04-2024 |        1,500.00\n";
  EXPECT_NE(screen.find(row), std::string::npos) << screen;
  EXPECT_NE(screen.find("\nRows : 1     |     Esc = back"), std::string::npos);

  // With column 2 gone, F takes 118 - 17 = 101, which is the name plus 88 spaces.
  s.classes[1] = "Q";  // an unknown class shows nothing for its column
  EXPECT_NE(drawScreen(s).find("Sharma Kirana" + std::string(118 - 17 - 13, ' ') + "|        1,500.00\n"),
            std::string::npos);
}

}  // namespace
}  // namespace hisabot::standin
