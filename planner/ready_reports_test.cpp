// The ready-made catalogue and the matcher: codes, keywords, table order and the help plan.
#include "planner/ready_reports.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "intake/datasets.h"
#include "planner/command_table.h"
#include "planner/matcher.h"
#include "planner/narrowing.h"

namespace hisabot::planner {

namespace {

// The last day of the financial year the commands table names.
constexpr const char* kYearEnd = "2025-03-31";
using commands::kTally;

// The ID of the report a plan came from, or "help".
std::string reportOf(const Plan& plan) {
  for (const auto& r : readyReports()) {
    if (r.Title == plan.Title && (r.SQL == plan.SQL || r.FlowSQL == plan.SQL)) return r.ID;
  }
  return plan.Title == "Help" ? "help" : "?";
}

}  // namespace

TEST(BuiltinPlan, MatchesCommands) {
  struct Case {
    std::string command, id;
  } cases[] = {
      {"rpt-debtors", "debtors"},
      {"  RPT-Debtors  ", "debtors"},
      {"\xC2\xA0rpt-gst_b2c\xE3\x80\x80", "gst_b2c"},  // no-break and ideographic blanks trimmed
      {"rpt-stock2", "stock"},                         // no such code: keywords find "stock"
      {"rpt-xyz", "help"},
      {"rpt-", "help"},
      {"", "help"},
      {" \t\n", "help"},
      {"hello", "help"},
      {"gst", "help"},
      {"bill", "help"},
      {"gst sales party-wise", "gst_party_sales"},  // gst + sales + party beats gst + sales
      {"sundry debtors ka outstanding dikhao", "debtors"},
      {"top customers", "sales_party"},
      {"sales", "sales_month"},
      {"item wise sales", "sales_item"},
      {"3b", "gst_3b"},
      {"bills receivable", "bills_recv"},
      {"pending bills", "bills_all"},
      {"overdue", "bills_overdue"},
      {"overdue bills receivable", "bills_overdue"},
      {"ageing", "ageing_recv"},
      {"purana baki debtors", "ageing_recv"},
      {"पुराना बकाया", "ageing_recv"},
      {"creditors ageing", "ageing_pay"},
      {"GSTR-1 outward", "gst_r1"},
      {"parties without gstin", "gst_nogstin"},          // a word of absence + gstin beats party + gstin
      {"wholesale gstin", "gst_party_sales"},            // "sale" inside a word and "gst" inside "gstin" do not count
      {"\xC4\xB0TEM SALES", "sales_item"},               // capital I with dot lower-cases to i
      {"\xE2\x84\xAAharid register", "gst_purchase"},  // the Kelvin sign lower-cases to k
      {"ITEM\xFF SALES", "sales_item"},                  // an invalid byte does not stop matching
      {"trial balance", "ledgers"},
      {"profit and loss", "pl"},
      {"P&L for this year", "pl"},
      {"nafa nuksan", "pl"},
      {"\xE0\xA4\xB2\xE0\xA4\xBE\xE0\xA4\xAD \xE0\xA4\xB9\xE0\xA4\xBE\xE0\xA4\xA8\xE0\xA4\xBF", "pl"},  // लाभ हानि
      {"balance sheet", "bs"},
      {"tulan patra", "bs"},
      {"\xE0\xA4\xA4\xE0\xA5\x81\xE0\xA4\xB2\xE0\xA4\xA8 \xE0\xA4\xAA\xE0\xA4\xA4\xE0\xA5\x8D\xE0\xA4\xB0", "bs"},  // तुलन पत्र
  };
  for (const auto& c : cases) EXPECT_EQ(reportOf(builtinPlan(c.command, kYearEnd, kTally)), c.id) << c.command;
}

TEST(BuiltinPlan, MatchedPlanCarriesTheReport) {
  Plan plan = builtinPlan("rpt-debtors", kYearEnd, kTally);
  EXPECT_EQ(plan.Title, "Debtors Outstanding (receivable)");
  EXPECT_EQ(plan.Need, std::vector<std::string>{"ledgers"});
  auto debtors = std::find_if(readyReports().begin(), readyReports().end(), [](const auto& r) { return r.ID == "debtors"; });
  ASSERT_NE(debtors, readyReports().end());
  EXPECT_EQ(plan.SQL, debtors->SQL);
  EXPECT_EQ(plan.From + plan.To + plan.asOf + plan.Message + plan.Answer, "");
}

TEST(BuiltinPlan, ANamedPeriodTurnsExpensesIntoThePeriodsEntries) {
  Plan year = builtinPlan("expenses", kYearEnd, kTally);
  EXPECT_EQ(year.Need, std::vector<std::string>{"ledgers"});
  EXPECT_EQ(year.From + year.To, "");
  Plan june = builtinPlan("june 2024 ke kharche", kYearEnd, kTally);
  EXPECT_EQ(june.Need, (std::vector<std::string>{"vouchers", "ledgers"}));
  EXPECT_NE(june.SQL.find("FROM voucher_entries"), std::string::npos);
  EXPECT_EQ(june.From + ".." + june.To, "2024-06-01..2024-06-30");
  // A menu code names no period, whatever Tally's period is.
  EXPECT_EQ(builtinPlan("rpt-expenses", kYearEnd, kTally).SQL, year.SQL);
}

// Bills age from the end of a named period; with none, the bridge ages them from today.
TEST(BuiltinPlan, ANamedPeriodsEndIsTheDayBillsAgeFrom) {
  EXPECT_EQ(builtinPlan("pending bills receivable as on 30.9.2024", kYearEnd, kTally).asOf, "2024-09-30");
  EXPECT_EQ(builtinPlan("ageing of payables", kYearEnd, kTally).asOf, "");
}

// Balances are titled as on the period's end and reports of entries with their range; GSTR-3B fetches from
// the start of the year so that earlier credit carries in.
TEST(BuiltinPlan, BalancesAreAsOnAndThreeBCarriesIn) {
  struct Case {
    const char* command;
    bool asOn, carriesIn;
  };
  const Case cases[] = {
      {"debtors as on 30.9.2024", true, false}, {"rpt-stock", true, false},       {"trial balance", true, false},
      {"balance sheet", true, false},           {"purana baki", true, false},     {"profit and loss", false, false},
      {"sales month-wise", false, false},       {"gstr 3b for Q2", false, true}, {"gstr1", false, false},
  };
  for (const auto& k : cases) {
    Plan plan = builtinPlan(k.command, kYearEnd, kTally);
    EXPECT_EQ(plan.asOnTitle, k.asOn) << k.command;
    EXPECT_EQ(plan.carriesIn, k.carriesIn) << k.command;
  }
}

TEST(BuiltinPlan, HelpPlanSuggestsTheNearestReports) {
  Plan plan = builtinPlan("bill pending", kYearEnd, kTally);
  EXPECT_EQ(plan.Title, "Help");
  EXPECT_EQ(plan.Answer,
            "This command needs an AI provider.\n"
            "Choose a report from Gateway of Tally > AI Assistant > Ready-made Reports or GST Reports,\n"
            "or set an AI provider and API key in AI Assistant > AI Settings.\n"
            "Did you mean:\n"
            "   Pending Bills - Receivable, in Ready-made Reports; or type: pending bills receivable\n"
            "   Pending Bills - Payable, in Ready-made Reports; or type: pending bills payable\n"
            "   Pending Bills - All, in Ready-made Reports; or type: pending bills");
  EXPECT_TRUE(plan.Need.empty());
  EXPECT_EQ(plan.SQL, "");
}

// A command with a period or a name and no report word carries on from the one
// before, keeping what it does not change; the title says so.
TEST(BuiltinPlan, AFollowUpRepeatsThePreviousReport) {
  Plan sales = builtinPlan("pichle mahine ki bikri", kYearEnd, kTally);
  Plan june = builtinPlan("aur June mein?", kYearEnd, kTally, &sales);
  EXPECT_EQ(june.Title, "Month-wise Sales (as before, new period)");
  EXPECT_EQ(june.From + ".." + june.To, "2024-06-01..2024-06-30");

  Plan verma = builtinPlan("ab sirf Verma ka", kYearEnd, kTally, &sales);
  EXPECT_EQ(verma.nameWords, std::vector<std::string>{"verma"});
  EXPECT_EQ(verma.From + ".." + verma.To, "2025-02-01..2025-02-28");
  narrowToName(verma, {{"Verma Stores", "Sharma Traders"}, {}});
  EXPECT_EQ(verma.Title, "GST Sales Register (invoice-wise): Verma Stores (as before, new name)");

  Plan thenJuly = builtinPlan("और जुलाई?", kYearEnd, kTally, &verma);
  EXPECT_EQ(thenJuly.nameWords, std::vector<std::string>{"verma"});
  EXPECT_EQ(thenJuly.From, "2024-07-01");

  Plan stock = builtinPlan("stock summary", kYearEnd, kTally);
  EXPECT_EQ(builtinPlan("पिछले महीने का?", kYearEnd, kTally, &stock).Title, "Stock Summary (as before, new period)");

  // a name needs a word that carries on; a period alone needs a report before it
  EXPECT_EQ(builtinPlan("Verma", kYearEnd, kTally, &sales).Title, "Help");
  EXPECT_EQ(builtinPlan("hello", kYearEnd, kTally, &sales).Title, "Help");
  EXPECT_EQ(builtinPlan("aur June mein?", kYearEnd, kTally).Title, "Help");
}

TEST(ReadyReports, EveryRowIsReachableByItsCode) {
  const auto& reports = readyReports();
  ASSERT_EQ(reports.size(), 36u);
  std::set<std::string> ids;
  for (const auto& r : reports) {
    EXPECT_TRUE(ids.insert(r.ID).second) << r.ID;
    EXPECT_EQ(r.ID.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789_"), std::string::npos) << r.ID;
    EXPECT_EQ(reportOf(builtinPlan("rpt-" + r.ID, kYearEnd, kTally)), r.ID);
    // The help offers these examples; each must give its report with no word left over.
    for (Lang lang : {Lang::en, Lang::hi}) {
      std::string example = reportExample(r, lang);
      ASSERT_FALSE(example.empty()) << r.ID;
      EXPECT_EQ(commandLang(example), lang) << example;
      Plan plan = builtinPlan(example, kYearEnd, kTally);
      EXPECT_EQ(reportOf(plan), r.ID) << example;
      EXPECT_EQ(plan.Message, "") << example;
    }
    EXPECT_FALSE(r.Need.empty()) << r.ID;
    // The bridge drops a name the dataset catalogue lacks, so a misspelt one would ask Tally for nothing.
    for (const auto& names : {r.Need, r.FlowNeed}) {
      for (const auto& name : names) EXPECT_NE(intake::findDataset(name), nullptr) << r.ID << ": " << name;
    }
    // The GST view is built from the entries and the ledgers' duty heads; the returns also read stock lines.
    if (r.SQL.find("gst_vouchers") != std::string::npos) {
      auto vouchersAndLedgers = std::vector<std::string>{"vouchers", "ledgers"};
      EXPECT_EQ(std::vector<std::string>(r.Need.begin(), r.Need.begin() + 2), vouchersAndLedgers) << r.ID;
    }
  }
  EXPECT_EQ(reports.front().ID, "gst_r1");
  EXPECT_EQ(reports.back().ID, "bs");
}

// A Total row sums columns the report has; a report whose rows do not add up (nested groups, credit
// notes beside invoices or debit notes, the set-off blocks of GSTR-3B) or that closes its own sides has none.
TEST(ReadyReports, TotalsNameTheReportsOwnColumns) {
  std::set<std::string> untotalled;
  for (const auto& r : readyReports()) {
    if (r.Totals.empty()) untotalled.insert(r.ID);
    for (const auto& column : r.Totals) {
      EXPECT_NE(r.SQL.find("AS \"" + column + "\""), std::string::npos) << r.ID << ": " << column;
      if (!r.FlowSQL.empty()) {
        EXPECT_NE(r.FlowSQL.find("AS \"" + column + "\""), std::string::npos) << r.ID;
      }
    }
    EXPECT_EQ(builtinPlan("rpt-" + r.ID, kYearEnd, kTally).totals, r.Totals) << r.ID;
  }
  EXPECT_EQ(untotalled, (std::set<std::string>{"gst_r1", "gst_3b", "gst_cdn", "groups", "pl", "bs"}));
}

}  // namespace hisabot::planner
