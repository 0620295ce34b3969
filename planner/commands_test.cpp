// Everyday commands in English, Hinglish and Hindi, with typos and every way of
// naming a period: the report each one gets and the period it carries.
#include <gtest/gtest.h>

#include <cstdio>

#include "planner/matcher.h"
#include "planner/ready_reports.h"

namespace hisabot::planner {

namespace {

// Wednesday 12 February 2025, in the financial year 2024-25.
constexpr const char* kToday = "2025-02-12";
const DateSpan kTally{"2024-04-01", "2025-03-31"};

struct Case {
  const char* command;
  const char* report;  // ID, or "help"
  const char* from = "";
  const char* to = "";  // both empty: no period named, Tally's stays
};

const Case kCases[] = {
    // English
    {"sundry debtors outstanding", "debtors"},
    {"receivables", "debtors"},
    {"who owes us money receivable list", "debtors"},
    {"creditors outstanding", "creditors"},
    {"accounts payable", "creditors"},
    {"cash and bank balance", "cashbank"},
    {"bank balances", "cashbank"},
    {"stock summary", "stock"},
    {"closing stock of items", "stock"},
    {"godown wise stock", "stock"},
    {"expenses", "expenses"},
    {"day book", "daybook"},
    {"all vouchers", "daybook"},
    {"group summary", "groups"},
    {"trial balance", "ledgers"},
    {"ledger balances", "ledgers"},
    {"sales", "sales_month"},
    {"monthly sales", "sales_month"},
    {"purchases", "purchase_month"},
    {"item wise sales", "sales_item"},
    {"product wise purchase", "purchase_item"},
    {"top customers", "sales_party"},
    {"party wise sales", "sales_party"},
    {"supplier wise purchase", "purchase_party"},
    {"pending bills", "bills_all"},
    {"overdue bills", "bills_overdue"},
    {"purani baki ka hisab", "ageing_recv"},
    {"लेनदार का पुराना बकाया", "ageing_pay"},
    {"age wise receivables", "ageing_recv"},
    {"bills receivable", "bills_recv"},
    {"pending bills payable", "bills_pay"},
    {"sales register", "gst_sales"},
    {"purchase register", "gst_purchase"},
    {"gst sales", "gst_sales"},
    {"GST sales by party", "gst_party_sales"},
    {"gst purchase party wise", "gst_party_purchase"},
    {"gst supplier summary", "gst_party_purchase"},
    {"b2b sales", "gst_b2b"},
    {"b2c", "gst_b2c"},
    {"gst month wise summary", "gst_month"},
    {"gstr1", "gst_r1"},
    {"gstr-1 summary", "gst_r1"},
    {"r1", "gst_r1"},
    {"b2cl", "gst_r1"},
    {"b2cs sales", "gst_r1"},
    {"जीएसटीआर 1", "gst_r1"},
    {"hsn summary", "gst_hsn"},
    {"gstr1 hsn summary", "gst_hsn"},
    {"एचएसएन सारांश", "gst_hsn"},
    {"3b", "gst_3b"},
    {"gstr 3b", "gst_3b"},
    {"gstr3b ka set off", "gst_3b"},
    {"जीएसटीआर 3बी", "gst_3b"},
    {"gst rate wise sales", "gst_rate"},
    {"gst credit notes", "gst_cdn"},
    {"debit note", "gst_cdn"},
    {"gst ledger balances", "gst_ledgers"},
    {"duties and taxes ledgers", "gst_ledgers"},
    {"parties without GSTIN", "gst_nogstin"},
    {"customers with no gstin", "gst_nogstin"},
    {"wholesale", "help"},
    {"hello", "help"},
    {"gst", "help"},
    // Hinglish
    {"sundry debtors ka outstanding dikhao", "debtors"},
    {"kisse paisa lena hai", "debtors"},
    {"udhaar list", "debtors"},
    {"creditors ko kitna dena hai", "creditors"},
    {"nakad aur bank", "cashbank"},
    {"maal ka stock", "stock"},
    {"kharcha dikhao", "expenses"},
    {"kharche ki list", "expenses"},
    {"bikri dikhao", "sales_month"},
    {"bikree mahine wise", "sales_month"},
    {"kharid", "purchase_month"},
    {"khareed ka hisaab mahina wise", "purchase_month"},
    {"maal ki bikri item wise", "sales_item"},
    {"item wise kharid", "purchase_item"},
    {"grahak wise bikri", "sales_party"},
    {"party wise kharid", "purchase_party"},
    {"baaki bills lena", "bills_recv"},
    {"bill dena baki", "bills_pay"},
    {"khata balance", "ledgers"},
    {"gst bikri register", "gst_sales"},
    {"gstin bina parties", "gst_nogstin"},
    {"gst dar wise", "gst_rate"},
    {"gst wapsi note", "gst_cdn"},
    // Hindi
    {"नकद शेष", "cashbank"},
    {"बैंक बैलेंस", "cashbank"},
    {"माल का स्टॉक", "stock"},
    {"स्टॉक दिखाओ", "stock"},
    {"देनदार की सूची", "debtors"},
    {"किससे पैसा लेना है", "debtors"},
    {"लेनदार", "creditors"},
    {"कितना देना है", "creditors"},
    {"खर्च दिखाओ", "expenses"},
    {"बिक्री", "sales_month"},
    {"खरीद", "purchase_month"},
    {"माल की बिक्री", "sales_item"},
    {"पार्टी वार बिक्री", "sales_party"},
    {"बकाया बिल", "bills_all"},
    {"डे बुक", "daybook"},
    {"बही खाता", "ledgers"},
    {"जीएसटी बिक्री रजिस्टर", "gst_sales"},
    {"जीएसटी खरीद", "gst_purchase"},
    {"बिना जीएसटीआईएन पार्टी", "gst_nogstin"},
    // Typos
    {"recievables", "debtors"},
    {"purchace register", "gst_purchase"},
    {"expences", "expenses"},
    {"stok summary", "help"},  // four letters: too short to forgive
    {"stcok summary", "stock"},
    {"ledgres", "ledgers"},
    {"cusotmer wise sales", "sales_party"},
    {"crediters", "creditors"},
    {"inventroy", "stock"},
    {"rpt-stock2", "stock"},
    {"rpt-debtors", "debtors"},
    {"RPT-GST_NOGSTIN", "gst_nogstin"},
    // Periods: single words
    {"today's sales", "sales_month", "2025-02-12", "2025-02-12"},
    {"aaj ki bikri", "sales_month", "2025-02-12", "2025-02-12"},
    {"आज की बिक्री", "sales_month", "2025-02-12", "2025-02-12"},
    {"yesterday day book", "daybook", "2025-02-11", "2025-02-11"},
    {"kal ka day book", "daybook", "2025-02-11", "2025-02-11"},
    {"कल का डे बुक", "daybook", "2025-02-11", "2025-02-11"},
    {"parso ki entries", "daybook", "2025-02-10", "2025-02-10"},
    // weeks, months, quarters, years
    {"sales this week", "sales_month", "2025-02-10", "2025-02-12"},
    {"is hafte ki kharid", "purchase_month", "2025-02-10", "2025-02-12"},
    {"pichle hafte ki bikri", "sales_month", "2025-02-03", "2025-02-09"},
    {"expenses this month", "expenses", "2025-02-01", "2025-02-12"},
    {"is mahine ka kharcha", "expenses", "2025-02-01", "2025-02-12"},
    {"इस महीने की बिक्री", "sales_month", "2025-02-01", "2025-02-12"},
    {"last month purchases", "purchase_month", "2025-01-01", "2025-01-31"},
    {"pichle mahine ki bikri", "sales_month", "2025-01-01", "2025-01-31"},
    {"पिछले महीने का खर्च", "expenses", "2025-01-01", "2025-01-31"},
    {"this quarter sales", "sales_month", "2025-01-01", "2025-02-12"},
    {"last quarter gst summary", "gst_month", "2024-10-01", "2024-12-31"},
    {"pichli timahi ki kharid", "purchase_month", "2024-10-01", "2024-12-31"},
    {"Q1 sales", "sales_month", "2024-04-01", "2024-06-30"},
    {"q2 purchase register", "gst_purchase", "2024-07-01", "2024-09-30"},
    {"q3 expenses", "expenses", "2024-10-01", "2024-12-31"},
    {"q4 daybook", "daybook", "2025-01-01", "2025-02-12"},
    {"sales this year", "sales_month", "2024-04-01", "2025-02-12"},
    {"is saal ki bikri", "sales_month", "2024-04-01", "2025-02-12"},
    {"current fy purchases", "purchase_month", "2024-04-01", "2025-02-12"},
    {"last year expenses", "expenses", "2023-04-01", "2024-03-31"},
    {"pichle saal ka kharcha", "expenses", "2023-04-01", "2024-03-31"},
    {"previous fy sales", "sales_month", "2023-04-01", "2024-03-31"},
    {"FY 2023-24 sales", "sales_month", "2023-04-01", "2024-03-31"},
    {"2023-24 ki kharid", "purchase_month", "2023-04-01", "2024-03-31"},
    {"fy 22-23 expenses", "expenses", "2022-04-01", "2023-03-31"},
    // month names
    {"october ki kharid", "purchase_month", "2024-10-01", "2024-10-31"},
    {"october purchases", "purchase_month", "2024-10-01", "2024-10-31"},
    {"अक्टूबर की खरीद", "purchase_month", "2024-10-01", "2024-10-31"},
    {"march sales", "sales_month", "2024-03-01", "2024-03-31"},
    {"march 2025 sales", "sales_month", "2025-03-01", "2025-03-31"},
    {"jan ka kharcha", "expenses", "2025-01-01", "2025-01-31"},
    {"february ki bikri", "sales_month", "2025-02-01", "2025-02-28"},
    {"febuary sales", "sales_month", "2025-02-01", "2025-02-28"},
    {"sept 2024 day book", "daybook", "2024-09-01", "2024-09-30"},
    {"दिसंबर 2024 की बिक्री", "sales_month", "2024-12-01", "2024-12-31"},
    {"may I see the sales", "sales_month"},
    // last N
    {"last 30 days sales", "sales_month", "2025-01-14", "2025-02-12"},
    {"pichle 7 din ka day book", "daybook", "2025-02-06", "2025-02-12"},
    {"पिछले 15 दिन की बिक्री", "sales_month", "2025-01-29", "2025-02-12"},
    {"last 3 months expenses", "expenses", "2024-11-13", "2025-02-12"},
    {"pichle 2 mahine ki kharid", "purchase_month", "2024-12-13", "2025-02-12"},
    {"last 2 weeks daybook", "daybook", "2025-01-30", "2025-02-12"},
    // dates and ranges
    {"day book 1/4/2024", "daybook", "2024-04-01", "2024-04-01"},
    {"entries of 1-4-2024", "daybook", "2024-04-01", "2024-04-01"},
    {"vouchers 1.4.2024", "daybook", "2024-04-01", "2024-04-01"},
    {"day book 1 april 2024", "daybook", "2024-04-01", "2024-04-01"},
    {"day book 5 feb", "daybook", "2025-02-05", "2025-02-05"},
    {"day book 1st apr", "daybook", "2024-04-01", "2024-04-01"},
    {"1.7.2024 se 31.7.2024 tak ki bikri", "sales_month", "2024-07-01", "2024-07-31"},
    {"sales from 1/4/2024 to 30/6/2024", "sales_month", "2024-04-01", "2024-06-30"},
    {"expenses between 1 oct 2024 and 31 dec 2024", "expenses", "2024-10-01", "2024-12-31"},
    {"april se june tak ki kharid", "purchase_month", "2024-04-01", "2024-06-30"},
    {"1 अप्रैल 2024 से 30 जून 2024 तक की बिक्री", "sales_month", "2024-04-01", "2024-06-30"},
    {"sales since 1 jan", "sales_month", "2025-01-01", "2025-02-12"},
    {"1 jan se bikri", "sales_month", "2025-01-01", "2025-02-12"},
    {"sales from 1/1/2025", "sales_month", "2025-01-01", "2025-02-12"},
    {"debtors till 31 dec", "debtors", "2024-04-01", "2024-12-31"},
    {"expenses upto 31/12/2024", "expenses", "2024-04-01", "2024-12-31"},
    {"ledger balances as on 31 dec 2024", "ledgers", "2024-04-01", "2024-12-31"},
    {"31 december tak ka kharcha", "expenses", "2024-04-01", "2024-12-31"},
    {"aaj tak ki bikri", "sales_month", "2024-04-01", "2025-02-12"},
    {"stock as on 30.9.2024", "stock", "2024-04-01", "2024-09-30"},
    {"sales from 30/6/2024 to 1/4/2024", "sales_month"},  // backwards: no period
    // the examples of the settings page and the README
    {"GST sales by party for Q2", "gst_party_sales", "2024-07-01", "2024-09-30"},
    {"expenses last month", "expenses", "2025-01-01", "2025-01-31"},
    {"1.7.2024 se 31.7.2024 tak ki kharid", "purchase_month", "2024-07-01", "2024-07-31"},
    {"इस महीने का खर्च", "expenses", "2025-02-01", "2025-02-12"},
    {"creditors ko kitna dena hai", "creditors"},
    // not periods
    {"month wise sales", "sales_month"},
    {"monthly purchase", "purchase_month"},
    {"mahine wise bikri", "sales_month"},
    {"har mahine ki kharid", "purchase_month"},
    {"what is month wise sales", "sales_month"},
    {"party wise pending bills older than 60 days", "bills_all"},
    {"top 10 stock items by closing value", "stock"},
    {"sales above 2.5 lakh", "sales_month"},
};

std::string reportOf(const Plan& plan) {
  for (const auto& r : readyReports()) {
    if (r.Title == plan.Title) return r.ID;
  }
  return plan.Title == "Help" ? "help" : "?";
}

TEST(Commands, EachGetsItsReportAndPeriod) {
  size_t reports = 0, periods = 0, total = std::size(kCases);
  for (const Case& c : kCases) {
    Plan plan = builtinPlan(c.command, kToday, kTally);
    bool reportOk = reportOf(plan) == c.report;
    bool periodOk = plan.From == c.from && plan.To == c.to;
    reports += reportOk;
    periods += periodOk;
    EXPECT_TRUE(reportOk) << c.command << ": " << reportOf(plan) << ", expected " << c.report;
    EXPECT_TRUE(periodOk) << c.command << ": " << plan.From << ".." << plan.To << ", expected " << c.from << ".."
                          << c.to;
  }
  std::printf("report %zu/%zu, period %zu/%zu\n", reports, total, periods, total);
  EXPECT_GE(total, 120u);
}

}  // namespace

// The words the period and the report took are known, so the rest (a party's
// name, say) can be read apart.
TEST(Commands, ConsumedWordsAreKnown) {
  CommandWords words = commandWords("Sharma Traders ki bikri pichle mahine");
  auto period = namedPeriod(words, kToday, kTally);
  ASSERT_TRUE(period);
  EXPECT_EQ(period->used, (std::vector<size_t>{4, 5}));
  ReportMatch match = matchReport(words);
  ASSERT_TRUE(match.report);
  EXPECT_EQ(match.report->ID, "sales_month");
  EXPECT_EQ(match.used, (std::vector<size_t>{3, 5}));
  EXPECT_EQ(words.word(0), "sharma");
}

}  // namespace hisabot::planner
