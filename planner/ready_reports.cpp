// The ready-made report catalogue and the plans made from it.
#include "planner/ready_reports.h"

#include "planner/gst_returns.h"
#include "planner/matcher.h"
#include "planner/names.h"
#include "planner/narrowing.h"

namespace hisabot::planner {

namespace {

constexpr std::string_view kCodePrefix = "rpt-";

constexpr const char* kHelpText =
    "This command needs an AI provider.\n"
    "Choose a report from Gateway of Tally > AI Assistant > Ready-made Reports or GST Reports,\n"
    "or set an AI provider and API key in AI Assistant > AI Settings.";

const ReadyReport* byCode(std::string_view text) {
  if (!text.starts_with(kCodePrefix)) return nullptr;
  std::string_view code = text.substr(kCodePrefix.size());
  for (const auto& report : readyReports()) {
    if (report.ID == code) return &report;
  }
  return nullptr;
}

constexpr size_t kSuggestions = 3;

// A named period fills the plan's dates; a report of flows then reads the
// period's entries, as the closing balance of an income or expense ledger runs
// from the start of the financial year.
Plan planOf(const ReadyReport& report, const std::optional<NamedPeriod>& period) {
  Plan plan;
  bool flow = period && !report.FlowSQL.empty();
  plan.Need = flow ? report.FlowNeed : report.Need;
  plan.SQL = flow ? report.FlowSQL : report.SQL;
  plan.Title = report.Title;
  if (period) {
    plan.From = period->span.from;
    plan.To = period->span.to;
    plan.asOf = period->span.to;
  }
  return plan;
}

std::string menuOf(const ReadyReport& report) {
  return report.ID.starts_with("gst_") ? "GST Reports" : "Ready-made Reports";
}

Plan helpPlan(const CommandWords& words) {
  Plan plan;
  plan.Title = "Help";
  plan.Answer = kHelpText;
  plan.Answer += "\nDid you mean:";
  for (const ReadyReport* r : closestReports(words, kSuggestions)) {
    plan.Answer += "\n   " + r->Title + ", in " + menuOf(*r) + "; or type: " + reportExample(*r);
  }
  return plan;
}

// The invoice-wise GST registers: one column list, the vouchers `filter` picks.
std::string gstRegister(std::string_view filter) {
  return R"sql(SELECT date AS "Date", voucher_no AS "Vch No", party AS "Party", gstin AS "GSTIN",)sql"
         R"sql( ROUND(taxable,2) AS "Taxable", ROUND(cgst,2) AS "CGST", ROUND(sgst,2) AS "SGST", ROUND(igst,2))sql"
         R"sql( AS "IGST", ROUND(cess,2) AS "Cess", ROUND(total,2) AS "Total" FROM gst_vouchers WHERE )sql" +
         std::string(filter) + " ORDER BY date, voucher_no";
}

// A pending bill's days past its due date as on :asof, empty until it is overdue; and the days left
// until it falls due, empty once it is overdue. A bill due on the day itself is not yet overdue.
constexpr std::string_view kDueColumns =
    R"sql( CASE WHEN due_date<:asof THEN CAST(julianday(:asof)-julianday(due_date) AS INTEGER) END AS)sql"
    R"sql( "Overdue Days", CASE WHEN due_date>=:asof THEN CAST(julianday(due_date)-julianday(:asof) AS INTEGER))sql"
    R"sql( END AS "Due In")sql";

// The ageing of one side's pending bills per party, by days past the due date as on :asof.
std::string ageing(std::string_view pending) {
  const std::string p(pending), age = "julianday(:asof)-julianday(due_date)";
  auto bucket = [&](const std::string& when, const char* title) {
    return ", ROUND(SUM(CASE WHEN " + when + " THEN " + p + " ELSE 0 END),2) AS \"" + title + "\"";
  };
  return "SELECT party AS \"Party\", ROUND(SUM(" + p + "),2) AS \"Pending\"" + bucket(age + "<=0", "Not Due") +
         bucket(age + " BETWEEN 1 AND 30", "1-30 Days") + bucket(age + " BETWEEN 31 AND 60", "31-60 Days") +
         bucket(age + " BETWEEN 61 AND 90", "61-90 Days") + bucket(age + ">90", "Over 90 Days") +
         " FROM bills WHERE " + p + ">0 GROUP BY party ORDER BY SUM(" + p + ") DESC, party";
}

// The party-wise GST summary of one voucher base type.
std::string gstPartySummary(std::string_view baseType) {
  return R"sql(SELECT party AS "Party", gstin AS "GSTIN", COUNT(*) AS "Bills", ROUND(SUM(taxable),2) AS)sql"
         R"sql( "Taxable", ROUND(SUM(cgst),2) AS "CGST", ROUND(SUM(sgst),2) AS "SGST", ROUND(SUM(igst),2) AS)sql"
         R"sql( "IGST", ROUND(SUM(total),2) AS "Total" FROM gst_vouchers WHERE base_type=')sql" +
         std::string(baseType) + "' GROUP BY party, gstin ORDER BY SUM(total) DESC";
}

}  // namespace

const std::vector<ReadyReport>& readyReports() {
  static const std::vector<ReadyReport> reports = withGstReturns({
      {"gst_sales", "GST Sales Register (invoice-wise)",
       {"vouchers", "ledgers"},
       gstRegister("base_type='Sales'")},
      {"gst_purchase", "GST Purchase Register (invoice-wise)",
       {"vouchers", "ledgers"},
       gstRegister("base_type='Purchase'")},
      {"gst_b2b", "GST B2B Sales (parties with GSTIN)",
       {"vouchers", "ledgers"},
       gstRegister("base_type='Sales' AND gstin<>''")},
      {"gst_b2c", "GST B2C Sales (without GSTIN)",
       {"vouchers", "ledgers"},
       gstRegister("base_type='Sales' AND gstin=''")},
      {"gst_party_sales", "GST Party-wise Sales Summary",
       {"vouchers", "ledgers"},
       gstPartySummary("Sales")},
      {"gst_party_purchase", "GST Party-wise Purchase / ITC Summary",
       {"vouchers", "ledgers"},
       gstPartySummary("Purchase")},
      {"gst_month", "GST Month-wise Summary (Output - Input)",
       {"vouchers", "ledgers"},
       R"sql(SELECT strftime('%Y-%m',date) AS "Month", ROUND(SUM(CASE base_type WHEN 'Sales' THEN taxable)sql"
       R"sql( WHEN 'Credit Note' THEN -taxable ELSE 0 END),2) AS "Sales Taxable", ROUND(SUM(CASE base_type)sql"
       R"sql( WHEN 'Sales' THEN tax WHEN 'Credit Note' THEN -tax ELSE 0 END),2) AS "Output GST",)sql"
       R"sql( ROUND(SUM(CASE base_type WHEN 'Purchase' THEN taxable WHEN 'Debit Note' THEN -taxable ELSE 0)sql"
       R"sql( END),2) AS "Purch. Taxable", ROUND(SUM(CASE base_type WHEN 'Purchase' THEN tax WHEN 'Debit)sql"
       R"sql( Note' THEN -tax ELSE 0 END),2) AS "Input GST", ROUND(SUM(CASE base_type WHEN 'Sales' THEN tax)sql"
       R"sql( WHEN 'Credit Note' THEN -tax WHEN 'Purchase' THEN -tax WHEN 'Debit Note' THEN tax ELSE 0)sql"
       R"sql( END),2) AS "Net Payable" FROM gst_vouchers WHERE base_type IN ('Sales','Purchase','Credit)sql"
       R"sql( Note','Debit Note') GROUP BY 1 ORDER BY 1)sql"},
      {"gst_rate", "GST Rate-wise Sales (approximate rate)",
       {"vouchers", "ledgers"},
       R"sql(SELECT CAST(ROUND(tax*100.0/taxable) AS INTEGER) || '%' AS "GST Rate", COUNT(*) AS "Bills",)sql"
       R"sql( ROUND(SUM(taxable),2) AS "Taxable", ROUND(SUM(cgst),2) AS "CGST", ROUND(SUM(sgst),2) AS "SGST",)sql"
       R"sql( ROUND(SUM(igst),2) AS "IGST", ROUND(SUM(total),2) AS "Total" FROM gst_vouchers WHERE)sql"
       R"sql( base_type='Sales' AND taxable>0 GROUP BY 1 ORDER BY MIN(tax*100.0/taxable))sql"},
      {"gst_cdn", "GST Credit / Debit Notes",
       {"vouchers", "ledgers"},
       R"sql(SELECT date AS "Date", base_type AS "Type", voucher_no AS "Vch No", party AS "Party", gstin AS)sql"
       R"sql( "GSTIN", ROUND(taxable,2) AS "Taxable", ROUND(cgst,2) AS "CGST", ROUND(sgst,2) AS "SGST",)sql"
       R"sql( ROUND(igst,2) AS "IGST", ROUND(total,2) AS "Total" FROM gst_vouchers WHERE base_type IN)sql"
       R"sql( ('Credit Note','Debit Note') ORDER BY date, voucher_no)sql"},
      {"gst_ledgers", "GST Tax Ledger Balances",
       {"ledgers"},
       R"sql(SELECT name AS "Tax Ledger", duty_head AS "Tax Type", ROUND(closing_dr,2) AS "Input (Dr)",)sql"
       R"sql( ROUND(closing_cr,2) AS "Payable (Cr)" FROM ledgers WHERE duty_head<>'' OR group_path LIKE)sql"
       R"sql( '%Duties & Taxes%' ORDER BY duty_head, name)sql"},
      {"gst_nogstin", "Parties without GSTIN",
       {"ledgers", "vouchers"},
       R"sql(SELECT name AS "Party", parent AS "Group", state AS "State", ROUND(closing_dr,2) AS "Debit",)sql"
       R"sql( ROUND(closing_cr,2) AS "Credit" FROM ledgers WHERE (group_path LIKE '%Sundry Debtors%' OR)sql"
       R"sql( group_path LIKE '%Sundry Creditors%') AND COALESCE(gstin,'')='' ORDER BY name)sql"},
      {"bills_recv", "Pending Bills - Receivable",
       {"bills"},
       R"sql(SELECT party AS "Party", bill_ref AS "Bill", bill_date AS "Bill Date", due_date AS "Due Date",)sql"
       R"sql( ROUND(pending_dr,2) AS "Pending",)sql" + std::string(kDueColumns) +
           R"sql( FROM bills WHERE pending_dr>0 ORDER BY due_date)sql"},
      {"bills_pay", "Pending Bills - Payable",
       {"bills"},
       R"sql(SELECT party AS "Party", bill_ref AS "Bill", bill_date AS "Bill Date", due_date AS "Due Date",)sql"
       R"sql( ROUND(pending_cr,2) AS "Pending",)sql" + std::string(kDueColumns) +
           R"sql( FROM bills WHERE pending_cr>0 ORDER BY due_date)sql"},
      {"bills_all", "Pending Bills - All",
       {"bills"},
       R"sql(SELECT party AS "Party", bill_ref AS "Bill", due_date AS "Due Date", ROUND(pending_dr,2) AS)sql"
       R"sql( "Receivable", ROUND(pending_cr,2) AS "Payable",)sql" + std::string(kDueColumns) +
           R"sql( FROM bills ORDER BY due_date)sql"},
      {"bills_overdue", "Overdue Bills",
       {"bills"},
       R"sql(SELECT party AS "Party", bill_ref AS "Bill", due_date AS "Due Date", ROUND(pending_dr,2) AS)sql"
       R"sql( "Receivable", ROUND(pending_cr,2) AS "Payable", CAST(julianday(:asof)-julianday(due_date) AS)sql"
       R"sql( INTEGER) AS "Overdue Days" FROM bills WHERE due_date<:asof AND pending<>0 ORDER BY due_date)sql"},
      {"ageing_recv", "Ageing - Receivable", {"bills"}, ageing("pending_dr")},
      {"ageing_pay", "Ageing - Payable", {"bills"}, ageing("pending_cr")},
      {"sales_item", "Item-wise Sales",
       {"inventory"},
       R"sql(SELECT item AS "Item", ROUND(SUM(qty),2) AS "Qty", ROUND(SUM(amount)/NULLIF(SUM(qty),0),2) AS)sql"
       R"sql( "Avg Rate", ROUND(SUM(amount),2) AS "Amount" FROM inventory_entries WHERE base_type='Sales')sql"
       R"sql( GROUP BY item ORDER BY SUM(amount) DESC)sql"},
      {"purchase_item", "Item-wise Purchase",
       {"inventory"},
       R"sql(SELECT item AS "Item", ROUND(SUM(qty),2) AS "Qty", ROUND(SUM(amount)/NULLIF(SUM(qty),0),2) AS)sql"
       R"sql( "Avg Rate", ROUND(SUM(amount),2) AS "Amount" FROM inventory_entries WHERE base_type='Purchase')sql"
       R"sql( GROUP BY item ORDER BY SUM(amount) DESC)sql"},
      {"sales_party", "Party-wise Sales (top customers)",
       {"vouchers"},
       R"sql(SELECT party AS "Party", COUNT(*) AS "Bills", ROUND(SUM(dr-cr),2) AS "Sales" FROM)sql"
       R"sql( voucher_entries WHERE base_type='Sales' AND ledger=party GROUP BY party ORDER BY SUM(dr-cr))sql"
       R"sql( DESC)sql"},
      {"purchase_party", "Party-wise Purchase",
       {"vouchers"},
       R"sql(SELECT party AS "Party", COUNT(*) AS "Bills", ROUND(SUM(cr-dr),2) AS "Purchase" FROM)sql"
       R"sql( voucher_entries WHERE base_type='Purchase' AND ledger=party GROUP BY party ORDER BY SUM(cr-dr))sql"
       R"sql( DESC)sql"},
      {"sales_month", "Month-wise Sales",
       {"vouchers"},
       R"sql(SELECT strftime('%Y-%m',date) AS "Month", COUNT(*) AS "Bills", ROUND(SUM(dr-cr),2) AS "Sales")sql"
       R"sql( FROM voucher_entries WHERE base_type='Sales' AND ledger=party GROUP BY 1 ORDER BY 1)sql"},
      {"purchase_month", "Month-wise Purchase",
       {"vouchers"},
       R"sql(SELECT strftime('%Y-%m',date) AS "Month", COUNT(*) AS "Bills", ROUND(SUM(cr-dr),2) AS "Purchase")sql"
       R"sql( FROM voucher_entries WHERE base_type='Purchase' AND ledger=party GROUP BY 1 ORDER BY 1)sql"},
      {"debtors", "Debtors Outstanding (receivable)",
       {"ledgers"},
       R"sql(SELECT name AS "Party", parent AS "Group", ROUND(closing_dr,2) AS "Receivable" FROM ledgers)sql"
       R"sql( WHERE group_path LIKE '%Sundry Debtors%' AND closing_dr>0 ORDER BY closing_dr DESC)sql"},
      {"creditors", "Creditors Outstanding (payable)",
       {"ledgers"},
       R"sql(SELECT name AS "Party", parent AS "Group", ROUND(closing_cr,2) AS "Payable" FROM ledgers WHERE)sql"
       R"sql( group_path LIKE '%Sundry Creditors%' AND closing_cr>0 ORDER BY closing_cr DESC)sql"},
      {"stock", "Stock Summary",
       {"stock"},
       R"sql(SELECT name AS "Item", parent AS "Group", ROUND(closing_qty,2) AS "Qty", unit AS "Unit",)sql"
       R"sql( ROUND(closing_rate,2) AS "Rate", ROUND(closing_value,2) AS "Value" FROM stock_items WHERE)sql"
       R"sql( closing_qty<>0 OR closing_value<>0 ORDER BY closing_value DESC)sql"},
      {"cashbank", "Cash & Bank Balances",
       {"ledgers"},
       R"sql(SELECT name AS "Ledger", parent AS "Group", ROUND(closing_dr,2) AS "Debit", ROUND(closing_cr,2))sql"
       R"sql( AS "Credit" FROM ledgers WHERE group_path LIKE '%Cash-in-Hand%' OR group_path LIKE '%Bank%')sql"
       R"sql( ORDER BY group_path, name)sql"},
      {"expenses", "Expenses (ledger-wise)",
       {"ledgers"},
       R"sql(SELECT name AS "Ledger", parent AS "Group", ROUND(closing_dr-closing_cr,2) AS "Amount" FROM)sql"
       R"sql( ledgers WHERE group_path LIKE '%Expenses%' AND closing<>0 ORDER BY closing DESC)sql",
       {"vouchers", "ledgers"},
       R"sql(SELECT v.ledger AS "Ledger", l.parent AS "Group", ROUND(SUM(v.amount),2) AS "Amount" FROM)sql"
       R"sql( voucher_entries v JOIN ledgers l ON l.name = v.ledger WHERE l.group_path LIKE '%Expenses%')sql"
       R"sql( GROUP BY v.ledger, l.parent HAVING ROUND(SUM(v.amount),2)<>0 ORDER BY SUM(v.amount) DESC)sql"},
      {"daybook", "Day Book",
       {"vouchers"},
       R"sql(SELECT date AS "Date", voucher_type AS "Type", voucher_no AS "No", ledger AS "Ledger",)sql"
       R"sql( ROUND(dr,2) AS "Debit", ROUND(cr,2) AS "Credit", CASE WHEN narration = LAG(narration) OVER)sql"
       R"sql( (PARTITION BY voucher_id ORDER BY rowid) THEN '' ELSE narration END AS "Narration" FROM)sql"
       R"sql( voucher_entries ORDER BY date, CAST(voucher_id AS INTEGER), voucher_id, rowid)sql"},
      {"groups", "Group Summary",
       {"groups"},
       R"sql(SELECT name AS "Group", parent AS "Under", ROUND(closing_dr,2) AS "Debit", ROUND(closing_cr,2))sql"
       R"sql( AS "Credit" FROM groups WHERE closing<>0 ORDER BY group_path)sql"},
      {"ledgers", "Ledger Balances (like Trial Balance)",
       {"ledgers"},
       R"sql(SELECT name AS "Ledger", parent AS "Group", ROUND(closing_dr,2) AS "Debit", ROUND(closing_cr,2))sql"
       R"sql( AS "Credit" FROM ledgers WHERE closing<>0 ORDER BY group_path, name)sql"},
  });
  return reports;
}

Plan builtinPlan(std::string_view command, std::string_view today, const DateSpan& tally) {
  CommandWords words = commandWords(command);
  if (const ReadyReport* report = byCode(words.text)) return planOf(*report, std::nullopt);
  ReportMatch match = matchReport(words);
  if (!match.report) return helpPlan(words);
  std::optional<NamedPeriod> period = namedPeriod(words, today, tally);
  Plan plan = planOf(*match.report, period);
  plan.report = match.report->ID;
  if (period) match.used.insert(match.used.end(), period->used.begin(), period->used.end());
  plan.nameWords = leftoverWords(words, match.used);
  if (!plan.nameWords.empty()) askForNames(plan);
  return plan;
}

}  // namespace hisabot::planner
