// The ready-made report catalogue and the plans made from it.
#include "planner/ready_reports.h"

#include <algorithm>

#include "planner/gst_returns.h"
#include "planner/matcher.h"
#include "planner/messages.h"
#include "planner/names.h"
#include "planner/narrowing.h"
#include "planner/requests.h"

namespace hisabot::planner {

namespace {

constexpr std::string_view kCodePrefix = "rpt-";

const ReadyReport* byId(std::string_view id) {
  for (const auto& report : readyReports()) {
    if (report.ID == id) return &report;
  }
  return nullptr;
}

const ReadyReport* byCode(std::string_view text) {
  return text.starts_with(kCodePrefix) ? byId(text.substr(kCodePrefix.size())) : nullptr;
}

constexpr size_t kSuggestions = 3;

// The final accounts read the books as on the period's end, their income and
// expenses from the start of the year.
bool yearToDate(const ReadyReport& report) { return report.ID == "ledgers" || report.ID == "pl" || report.ID == "bs"; }

// Reports of balances as on the period's end, titled with that day alone.
bool asOnReport(const ReadyReport& report) {
  static constexpr std::string_view ids[] = {"debtors",     "creditors", "bills_recv",  "bills_pay",   "bills_all",
                                             "bills_overdue", "ageing_recv", "ageing_pay", "stock",     "cashbank",
                                             "groups",      "ledgers",   "bs",          "gst_ledgers", "gst_nogstin"};
  return std::find(std::begin(ids), std::end(ids), report.ID) != std::end(ids);
}

// A named period fills the plan's dates; a report of flows then reads the
// period's entries, as the closing balance of an income or expense ledger runs
// from the start of the financial year.
Plan planOf(const ReadyReport& report, const std::optional<NamedPeriod>& period) {
  Plan plan;
  bool flow = period && !report.FlowSQL.empty();
  plan.Need = flow ? report.FlowNeed : report.Need;
  plan.SQL = flow ? report.FlowSQL : report.SQL;
  plan.Title = report.Title;
  plan.totals = report.Totals;
  plan.yearToDate = yearToDate(report);
  plan.asOnTitle = asOnReport(report);
  plan.carriesIn = report.ID == "gst_3b";  // the credit set-off runs month by month from the year's start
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

Plan helpPlan(const CommandWords& words, Lang lang) {
  Plan plan;
  plan.Title = "Help";
  plan.Answer = say(lang, "help") + "\n" + say(lang, "did_you_mean");
  for (const ReadyReport* r : closestReports(words, kSuggestions)) {
    plan.Answer += "\n   " + say(lang, "suggestion", {r->Title, menuOf(*r), reportExample(*r, lang)});
  }
  return plan;
}

Plan answerPlan(std::string title, std::string answer) {
  Plan plan;
  plan.Title = std::move(title);
  plan.Answer = std::move(answer);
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

const std::vector<std::string> kAgeingTotals{"Pending",    "Not Due",    "1-30 Days",
                                             "31-60 Days", "61-90 Days", "Over 90 Days"};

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

// Sales or purchases by month at the taxable value of the sales or purchase accounts, the notes of
// the month taken off or, for a debit note raised on a buyer, added to the sales; their GST beside.
std::string monthWise(std::string_view base, std::string_view sign) {
  const std::string b(base), k(sign);
  return R"sql(SELECT strftime('%Y-%m',date) AS "Month", SUM(base_type=')sql" + b + R"sql(') AS "Bills",)sql"
         R"sql( ROUND(SUM()sql" + k + R"sql(*taxable),2) AS "Taxable", ROUND(SUM()sql" + k + R"sql(*tax),2) AS "GST",)sql"
         R"sql( ROUND(SUM()sql" + k + R"sql(*total),2) AS "Total" FROM gst_vouchers WHERE )sql" + k +
         R"sql(<>0 GROUP BY 1 ORDER BY 1)sql";
}

// How a voucher counts in the sales or the purchases: a debit note that books to a sales account is
// raised on a buyer, any other returns goods to a supplier.
constexpr std::string_view kSalesSign =
    "(CASE WHEN base_type='Sales' OR (base_type='Debit Note' AND outward=1) THEN 1 WHEN base_type='Credit Note'"
    " THEN -1 ELSE 0 END)";
constexpr std::string_view kPurchaseSign =
    "(CASE WHEN base_type='Purchase' THEN 1 WHEN base_type='Debit Note' AND outward=0 THEN -1 ELSE 0 END)";

// Output against input tax by month, each side net of its notes.
std::string gstMonthWise() {
  const std::string s(kSalesSign), p(kPurchaseSign);
  return "SELECT strftime('%Y-%m',date) AS \"Month\", ROUND(SUM(" + s + "*taxable),2) AS \"Sales Taxable\","
         " ROUND(SUM(" + s + "*tax),2) AS \"Output GST\", ROUND(SUM(" + p + "*taxable),2) AS \"Purch. Taxable\","
         " ROUND(SUM(" + p + "*tax),2) AS \"Input GST\", ROUND(SUM((" + s + "-" + p + ")*tax),2) AS"
         " \"Net Payable\" FROM gst_vouchers WHERE " + s + "<>0 OR " + p + "<>0 GROUP BY 1 ORDER BY 1";
}

// The opening stock of the books, valued as the stock items' masters hold it.
constexpr std::string_view kOpeningStock =
    R"sql(st AS (SELECT COALESCE(SUM(opening_value),0) AS os, COALESCE(SUM(closing_value),0) AS cs FROM)sql"
    R"sql( stock_items))sql";

// The host's trial balance lists the opening stock, never the closing stock, whose value is
// already in the purchases (help.tallysolutions.com/article/te9rel64/Advanced_Features/
// Advanced_Inventory_Features/Closing_stock_trial_balance.htm). Opening balances that do not
// tally with it show on their own row, as in the host; every voucher balances, so their sum is
// the same whatever date the ledgers' opening balances are read at.
std::string trialBalance() {
  return "WITH " + std::string(kOpeningStock) +
         R"sql(, d AS (SELECT (SELECT COALESCE(SUM(opening),0) FROM ledgers)+os AS v FROM st), tb AS)sql"
         R"sql( (SELECT 0 AS k, group_path AS p, name AS l, parent AS g, closing_dr AS dr, closing_cr AS cr)sql"
         R"sql( FROM ledgers WHERE closing<>0 UNION ALL SELECT 0, 'Current Assets > Stock-in-Hand', 'Opening)sql"
         R"sql( Stock', 'Stock-in-Hand', os, 0 FROM st WHERE ROUND(os,2)<>0 UNION ALL SELECT 1, '', 'Diff. in)sql"
         R"sql( opening balances', '', MAX(-v,0), MAX(v,0) FROM d WHERE ROUND(v,2)<>0) SELECT l AS "Ledger", g)sql"
         R"sql( AS "Group", ROUND(dr,2) AS "Debit", ROUND(cr,2) AS "Credit" FROM tb ORDER BY k, p, l)sql";
}

// Every ledger's closing balance under its primary group, in lower case; a ledger straight under
// Primary (the Profit & Loss A/c) stands for itself.
constexpr std::string_view kPrimaryGroups =
    R"sql(led AS (SELECT CASE WHEN group_path='' OR LOWER(group_path) LIKE '%primary' THEN name WHEN)sql"
    R"sql( INSTR(group_path,' > ')>0 THEN SUBSTR(group_path,1,INSTR(group_path,' > ')-1) ELSE group_path END AS)sql"
    R"sql( head, closing, opening FROM ledgers), g AS (SELECT LOWER(head) AS pg, MIN(head) AS head, SUM(closing))sql"
    R"sql( AS dr FROM led GROUP BY LOWER(head)))sql";

// The period's figures as the host's Profit & Loss A/c builds them: gp the gross profit, np the
// net profit (a loss below zero), income positive on the credit side, expenses on the debit side.
std::string profitFigures() {
  auto debit = [](std::string_view group) {
    return "COALESCE((SELECT SUM(dr) FROM g WHERE pg='" + std::string(group) + "'),0)";
  };
  return std::string(kPrimaryGroups) + ", " + std::string(kOpeningStock) + ", f AS (SELECT os, cs, " +
         debit("purchase accounts") + " AS pur, " + debit("direct expenses") + " AS dexp, -" +
         debit("sales accounts") + " AS sal, -" + debit("direct incomes") + " AS dinc, " +
         debit("indirect expenses") + " AS iexp, -" + debit("indirect incomes") +
         " AS iinc FROM st), p AS (SELECT *, sal+dinc+cs-os-pur-dexp AS gp, sal+dinc+cs-os-pur-dexp+iinc-iexp AS"
         " np FROM f)";
}

// A statement in two columns of sides, as the host lays out its final accounts. `lines` holds
// (sec, side 'L' or 'R', pos, label, amt); each section closes with the sums of its two sides, the
// last one marked Total; a line of zero is left out.
std::string twoSided(const std::string& with, std::string_view left, std::string_view leftAmount,
                     std::string_view right, std::string_view rightAmount) {
  return "WITH " + with +
         R"sql(, n AS (SELECT sec, side, label, amt, ROW_NUMBER() OVER (PARTITION BY sec, side ORDER BY pos))sql"
         R"sql( AS rn FROM lines WHERE ROUND(amt,2)<>0), t AS (SELECT sec, MAX(rn)+1 AS rn, SUM(CASE side WHEN)sql"
         R"sql( 'L' THEN amt ELSE 0 END) AS l, SUM(CASE side WHEN 'R' THEN amt ELSE 0 END) AS r FROM n GROUP BY)sql"
         R"sql( sec), a AS (SELECT sec, side, label, amt, rn FROM n UNION ALL SELECT sec, 'L', CASE WHEN sec=(SELECT)sql"
         R"sql( MAX(sec) FROM t) THEN 'Total' ELSE '' END, l, rn FROM t UNION ALL SELECT sec, 'R', CASE WHEN)sql"
         R"sql( sec=(SELECT MAX(sec) FROM t) THEN 'Total' ELSE '' END, r, rn FROM t), k AS (SELECT DISTINCT sec,)sql"
         R"sql( rn FROM a) SELECT l.label AS ")sql" + std::string(left) + R"sql(", ROUND(l.amt,2) AS ")sql" +
         std::string(leftAmount) + R"sql(", r.label AS ")sql" + std::string(right) + R"sql(", ROUND(r.amt,2) AS ")sql" +
         std::string(rightAmount) +
         R"sql(" FROM k LEFT JOIN a l ON l.sec=k.sec AND l.rn=k.rn AND l.side='L' LEFT JOIN a r ON)sql"
         R"sql( r.sec=k.sec AND r.rn=k.rn AND r.side='R' ORDER BY k.sec, k.rn)sql";
}

// Trading account above, profit and loss below, each side's groups in the host's order.
std::string profitAndLoss() {
  return twoSided(profitFigures() +
                      R"sql(, lines(sec, side, pos, label, amt) AS (SELECT 1,'L',1,'Opening Stock',os FROM p)sql"
                      R"sql( UNION ALL SELECT 1,'L',2,'Purchase Accounts',pur FROM p UNION ALL SELECT 1,'L',3,'Direct)sql"
                      R"sql( Expenses',dexp FROM p UNION ALL SELECT 1,'L',4,'Gross Profit c/o',MAX(gp,0) FROM p)sql"
                      R"sql( UNION ALL SELECT 1,'R',1,'Sales Accounts',sal FROM p UNION ALL SELECT 1,'R',2,'Direct)sql"
                      R"sql( Incomes',dinc FROM p UNION ALL SELECT 1,'R',3,'Closing Stock',cs FROM p UNION ALL)sql"
                      R"sql( SELECT 1,'R',4,'Gross Loss c/o',MAX(-gp,0) FROM p UNION ALL SELECT 2,'L',1,'Gross)sql"
                      R"sql( Loss b/f',MAX(-gp,0) FROM p UNION ALL SELECT 2,'L',2,'Indirect Expenses',iexp FROM p)sql"
                      R"sql( UNION ALL SELECT 2,'L',3,'Net Profit',MAX(np,0) FROM p UNION ALL SELECT 2,'R',1,'Gross)sql"
                      R"sql( Profit b/f',MAX(gp,0) FROM p UNION ALL SELECT 2,'R',2,'Indirect Incomes',iinc FROM p)sql"
                      R"sql( UNION ALL SELECT 2,'R',3,'Net Loss',MAX(-np,0) FROM p))sql",
                  "Particulars (Dr)", "Debit", "Particulars (Cr)", "Credit");
}

// Capital and liabilities against assets as on the period's end: the closing stock among the
// assets, the period's profit beside the Profit & Loss A/c, a group the host does not predefine
// on the side of its balance, and any difference in opening balances on the side that needs it.
std::string balanceSheet() {
  return twoSided(
      profitFigures() +
          R"sql(, d AS (SELECT (SELECT COALESCE(SUM(opening),0) FROM ledgers)+os AS v FROM st), known(pg, side,)sql"
          R"sql( pos) AS (VALUES ('capital account','L',1), ('loans (liability)','L',2), ('current)sql"
          R"sql( liabilities','L',3), ('branch / divisions','L',4), ('suspense a/c','L',5), ('fixed)sql"
          R"sql( assets','R',1), ('investments','R',2), ('current assets','R',3), ('misc. expenses)sql"
          R"sql( (asset)','R',5), ('purchase accounts','',0), ('direct expenses','',0), ('sales accounts','',0),)sql"
          R"sql( ('direct incomes','',0), ('indirect expenses','',0), ('indirect incomes','',0)), lines(sec, side,)sql"
          R"sql( pos, label, amt) AS (SELECT 1, k.side, k.pos, g.head, CASE k.side WHEN 'L' THEN -g.dr ELSE g.dr)sql"
          R"sql( END FROM g JOIN known k ON k.pg=g.pg WHERE k.side<>'' UNION ALL SELECT 1, CASE WHEN g.dr<0 THEN)sql"
          R"sql( 'L' ELSE 'R' END, 6, g.head, ABS(g.dr) FROM g WHERE g.pg NOT IN)sql"
          R"sql( (SELECT pg FROM known) AND g.pg<>'profit & loss a/c' UNION ALL SELECT 1, CASE WHEN g.dr<0 THEN)sql"
          R"sql( 'L' ELSE 'R' END, 7, g.head, ABS(g.dr) FROM g WHERE g.pg='profit & loss a/c' UNION ALL SELECT 1,)sql"
          R"sql( 'L', 8, 'Profit for the Period', MAX(np,0) FROM p UNION ALL SELECT 1, 'R', 8, 'Loss for the)sql"
          R"sql( Period', MAX(-np,0) FROM p UNION ALL SELECT 1, 'R', 4, 'Closing Stock', cs FROM p UNION ALL)sql"
          R"sql( SELECT 1, CASE WHEN v>0 THEN 'L' ELSE 'R' END, 9, 'Diff. in opening balances', ABS(v) FROM d))sql",
      "Liabilities", "Liab. Amount", "Assets", "Assets Amount");
}

}  // namespace

const std::vector<ReadyReport>& readyReports() {
  static const std::vector<ReadyReport> reports = withGstReturns({
      {"gst_sales", "GST Sales Register (invoice-wise)",
       {"vouchers", "ledgers"},
       gstRegister("base_type='Sales'"),
       {"Taxable", "CGST", "SGST", "IGST", "Cess", "Total"}},
      {"gst_purchase", "GST Purchase Register (invoice-wise)",
       {"vouchers", "ledgers"},
       gstRegister("base_type='Purchase'"),
       {"Taxable", "CGST", "SGST", "IGST", "Cess", "Total"}},
      {"gst_b2b", "GST B2B Sales (parties with GSTIN)",
       {"vouchers", "ledgers"},
       gstRegister("base_type='Sales' AND gstin<>''"),
       {"Taxable", "CGST", "SGST", "IGST", "Cess", "Total"}},
      {"gst_b2c", "GST B2C Sales (without GSTIN)",
       {"vouchers", "ledgers"},
       gstRegister("base_type='Sales' AND gstin=''"),
       {"Taxable", "CGST", "SGST", "IGST", "Cess", "Total"}},
      {"gst_party_sales", "GST Party-wise Sales Summary",
       {"vouchers", "ledgers"},
       gstPartySummary("Sales"),
       {"Bills", "Taxable", "CGST", "SGST", "IGST", "Total"}},
      {"gst_party_purchase", "GST Party-wise Purchase / ITC Summary",
       {"vouchers", "ledgers"},
       gstPartySummary("Purchase"),
       {"Bills", "Taxable", "CGST", "SGST", "IGST", "Total"}},
      {"gst_month", "GST Month-wise Summary (Output - Input)",
       {"vouchers", "ledgers"},
       gstMonthWise(),
       {"Sales Taxable", "Output GST", "Purch. Taxable", "Input GST", "Net Payable"}},
      // A bill of several rates counts in each of its rates' rows, so the bills are not added up.
      {"gst_rate", "GST Rate-wise Sales",
       {"vouchers", "ledgers", "inventory", "stock"},
       rateWiseSales(),
       {"Taxable", "CGST", "SGST", "IGST", "Total"}},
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
       R"sql( '%Duties & Taxes%' ORDER BY duty_head, name)sql",
       {"Input (Dr)", "Payable (Cr)"}},
      {"gst_nogstin", "Parties without GSTIN",
       {"ledgers", "vouchers"},
       R"sql(SELECT name AS "Party", parent AS "Group", state AS "State", ROUND(closing_dr,2) AS "Debit",)sql"
       R"sql( ROUND(closing_cr,2) AS "Credit" FROM ledgers WHERE (group_path LIKE '%Sundry Debtors%' OR)sql"
       R"sql( group_path LIKE '%Sundry Creditors%') AND COALESCE(gstin,'')='' ORDER BY name)sql",
       {"Debit", "Credit"}},
      {"bills_recv", "Pending Bills - Receivable",
       {"bills"},
       R"sql(SELECT party AS "Party", bill_ref AS "Bill", bill_date AS "Bill Date", due_date AS "Due Date",)sql"
       R"sql( ROUND(pending_dr,2) AS "Pending",)sql" + std::string(kDueColumns) +
           R"sql( FROM bills WHERE pending_dr>0 ORDER BY due_date)sql",
       {"Pending"}},
      {"bills_pay", "Pending Bills - Payable",
       {"bills"},
       R"sql(SELECT party AS "Party", bill_ref AS "Bill", bill_date AS "Bill Date", due_date AS "Due Date",)sql"
       R"sql( ROUND(pending_cr,2) AS "Pending",)sql" + std::string(kDueColumns) +
           R"sql( FROM bills WHERE pending_cr>0 ORDER BY due_date)sql",
       {"Pending"}},
      {"bills_all", "Pending Bills - All",
       {"bills"},
       R"sql(SELECT party AS "Party", bill_ref AS "Bill", due_date AS "Due Date", ROUND(pending_dr,2) AS)sql"
       R"sql( "Receivable", ROUND(pending_cr,2) AS "Payable",)sql" + std::string(kDueColumns) +
           R"sql( FROM bills ORDER BY due_date)sql",
       {"Receivable", "Payable"}},
      {"bills_overdue", "Overdue Bills",
       {"bills"},
       R"sql(SELECT party AS "Party", bill_ref AS "Bill", due_date AS "Due Date", ROUND(pending_dr,2) AS)sql"
       R"sql( "Receivable", ROUND(pending_cr,2) AS "Payable", CAST(julianday(:asof)-julianday(due_date) AS)sql"
       R"sql( INTEGER) AS "Overdue Days" FROM bills WHERE due_date<:asof AND pending<>0 ORDER BY due_date)sql",
       {"Receivable", "Payable"}},
      {"ageing_recv", "Ageing - Receivable", {"bills"}, ageing("pending_dr"), kAgeingTotals},
      {"ageing_pay", "Ageing - Payable", {"bills"}, ageing("pending_cr"), kAgeingTotals},
      {"sales_item", "Item-wise Sales",
       {"inventory"},
       R"sql(SELECT item AS "Item", ROUND(SUM(qty),2) AS "Qty", ROUND(SUM(amount)/NULLIF(SUM(qty),0),2) AS)sql"
       R"sql( "Avg Rate", ROUND(SUM(amount),2) AS "Amount" FROM inventory_entries WHERE base_type='Sales')sql"
       R"sql( GROUP BY item ORDER BY SUM(amount) DESC)sql",
       {"Amount"}},
      {"purchase_item", "Item-wise Purchase",
       {"inventory"},
       R"sql(SELECT item AS "Item", ROUND(SUM(qty),2) AS "Qty", ROUND(SUM(amount)/NULLIF(SUM(qty),0),2) AS)sql"
       R"sql( "Avg Rate", ROUND(SUM(amount),2) AS "Amount" FROM inventory_entries WHERE base_type='Purchase')sql"
       R"sql( GROUP BY item ORDER BY SUM(amount) DESC)sql",
       {"Amount"}},
      {"sales_party", "Party-wise Sales (top customers)",
       {"vouchers"},
       R"sql(SELECT party AS "Party", COUNT(*) AS "Bills", ROUND(SUM(dr-cr),2) AS "Sales" FROM)sql"
       R"sql( voucher_entries WHERE base_type='Sales' AND ledger=party GROUP BY party ORDER BY SUM(dr-cr))sql"
       R"sql( DESC)sql",
       {"Bills", "Sales"}},
      {"purchase_party", "Party-wise Purchase",
       {"vouchers"},
       R"sql(SELECT party AS "Party", COUNT(*) AS "Bills", ROUND(SUM(cr-dr),2) AS "Purchase" FROM)sql"
       R"sql( voucher_entries WHERE base_type='Purchase' AND ledger=party GROUP BY party ORDER BY SUM(cr-dr))sql"
       R"sql( DESC)sql",
       {"Bills", "Purchase"}},
      {"sales_month", "Month-wise Sales",
       {"vouchers", "ledgers"},
       monthWise("Sales", kSalesSign),
       {"Bills", "Taxable", "GST", "Total"}},
      {"purchase_month", "Month-wise Purchase",
       {"vouchers", "ledgers"},
       monthWise("Purchase", kPurchaseSign),
       {"Bills", "Taxable", "GST", "Total"}},
      {"debtors", "Debtors Outstanding (receivable)",
       {"ledgers"},
       R"sql(SELECT name AS "Party", parent AS "Group", ROUND(closing_dr,2) AS "Receivable" FROM ledgers)sql"
       R"sql( WHERE group_path LIKE '%Sundry Debtors%' AND closing_dr>0 ORDER BY closing_dr DESC)sql",
       {"Receivable"}},
      {"creditors", "Creditors Outstanding (payable)",
       {"ledgers"},
       R"sql(SELECT name AS "Party", parent AS "Group", ROUND(closing_cr,2) AS "Payable" FROM ledgers WHERE)sql"
       R"sql( group_path LIKE '%Sundry Creditors%' AND closing_cr>0 ORDER BY closing_cr DESC)sql",
       {"Payable"}},
      {"stock", "Stock Summary",
       {"stock"},
       R"sql(SELECT name AS "Item", parent AS "Group", ROUND(closing_qty,2) AS "Qty", unit AS "Unit",)sql"
       R"sql( ROUND(closing_rate,2) AS "Rate", ROUND(closing_value,2) AS "Value" FROM stock_items WHERE)sql"
       R"sql( closing_qty<>0 OR closing_value<>0 ORDER BY closing_value DESC)sql",
       {"Value"}},
      {"cashbank", "Cash & Bank Balances",
       {"ledgers"},
       R"sql(SELECT name AS "Ledger", parent AS "Group", ROUND(closing_dr,2) AS "Debit", ROUND(closing_cr,2))sql"
       R"sql( AS "Credit" FROM ledgers WHERE group_path LIKE '%Cash-in-Hand%' OR group_path LIKE '%Bank%')sql"
       R"sql( ORDER BY group_path, name)sql",
       {"Debit", "Credit"}},
      {"expenses", "Expenses (ledger-wise)",
       {"ledgers"},
       R"sql(SELECT name AS "Ledger", parent AS "Group", ROUND(closing_dr-closing_cr,2) AS "Amount" FROM)sql"
       R"sql( ledgers WHERE group_path LIKE '%Expenses%' AND closing<>0 ORDER BY closing DESC)sql",
       {"Amount"},
       {"vouchers", "ledgers"},
       R"sql(SELECT v.ledger AS "Ledger", l.parent AS "Group", ROUND(SUM(v.amount),2) AS "Amount" FROM)sql"
       R"sql( voucher_entries v JOIN ledgers l ON l.name = v.ledger WHERE l.group_path LIKE '%Expenses%')sql"
       R"sql( GROUP BY v.ledger, l.parent HAVING ROUND(SUM(v.amount),2)<>0 ORDER BY SUM(v.amount) DESC)sql"},
      {"daybook", "Day Book",
       {"vouchers"},
       R"sql(SELECT date AS "Date", voucher_type AS "Type", voucher_no AS "No", ledger AS "Ledger",)sql"
       R"sql( ROUND(dr,2) AS "Debit", ROUND(cr,2) AS "Credit", CASE WHEN narration = LAG(narration) OVER)sql"
       R"sql( (PARTITION BY voucher_id ORDER BY rowid) THEN '' ELSE narration END AS "Narration" FROM)sql"
       R"sql( voucher_entries ORDER BY date, CAST(voucher_id AS INTEGER), voucher_id, rowid)sql",
       {"Debit", "Credit"}},
      {"groups", "Group Summary",
       {"groups"},
       R"sql(SELECT name AS "Group", parent AS "Under", ROUND(closing_dr,2) AS "Debit", ROUND(closing_cr,2))sql"
       R"sql( AS "Credit" FROM groups WHERE closing<>0 ORDER BY group_path)sql"},
      {"ledgers", "Trial Balance (ledger-wise)",
       {"ledgers", "stock"},
       trialBalance(),
       {"Debit", "Credit"}},
      {"pl", "Profit & Loss A/c",
       {"ledgers", "stock"},
       profitAndLoss()},
      {"bs", "Balance Sheet",
       {"ledgers", "stock"},
       balanceSheet()},
  });
  return reports;
}

std::optional<Plan> refusedPlan(std::string_view command, std::string_view today) {
  CommandWords words = commandWords(command);
  Lang lang = commandLang(command);
  if (asksToChange(words)) return answerPlan("Read only", say(lang, "read_only"));
  std::string notADate = impossibleDate(words, today);
  if (!notADate.empty()) return answerPlan("Not a date", say(lang, "not_a_date", {notADate}));
  return std::nullopt;
}

namespace {

std::optional<NamedPeriod> periodOf(const Plan& plan) {
  if (plan.From.empty()) return std::nullopt;
  return NamedPeriod{{plan.From, plan.To}, {}};
}

// A command with a period, or with a name and a word that carries on ("ab
// sirf Verma ka", "aur June mein?"), but no report: the previous report again,
// with what the command changes and the rest as before.
std::optional<Plan> followUp(const CommandWords& words, const std::optional<NamedPeriod>& period, const Plan& previous) {
  const ReadyReport* report = byId(previous.report);
  if (!report) return std::nullopt;
  std::vector<std::string> names = leftoverWords(words, period ? period->used : std::vector<size_t>{});
  bool newName = !names.empty() && hasFollowUpWord(words);
  if (!period && !newName) return std::nullopt;
  Plan plan = planOf(*report, period ? period : periodOf(previous));
  plan.report = report->ID;
  plan.nameWords = newName ? names : previous.nameWords;
  plan.titleNote = std::string(" (as before, new ") + (newName && period ? "name and period" : newName ? "name" : "period") + ")";
  plan.Title += plan.titleNote;
  if (!plan.nameWords.empty()) askForNames(plan);
  return plan;
}

}  // namespace

Plan builtinPlan(std::string_view command, std::string_view today, const DateSpan& tally, const Plan* previous) {
  CommandWords words = commandWords(command);
  if (const ReadyReport* report = byCode(words.text)) {
    Plan plan = planOf(*report, std::nullopt);
    plan.report = report->ID;
    return plan;
  }
  if (std::optional<Plan> refused = refusedPlan(command, today)) return *refused;
  ReportMatch match = matchReport(words);
  std::optional<NamedPeriod> period = namedPeriod(words, today, tally);
  if (!match.report) {
    std::optional<Plan> again = previous ? followUp(words, period, *previous) : std::nullopt;
    return again ? *again : helpPlan(words, commandLang(command));
  }
  Plan plan = planOf(*match.report, period);
  plan.report = match.report->ID;
  if (period) match.used.insert(match.used.end(), period->used.begin(), period->used.end());
  plan.nameWords = leftoverWords(words, match.used);
  if (!plan.nameWords.empty()) askForNames(plan);
  plan.yearToDate = plan.yearToDate && plan.nameWords.empty();  // a ledger's statement keeps its period
  return plan;
}

}  // namespace hisabot::planner
