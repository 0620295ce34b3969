// The ready-made report catalogue and its keyword matcher.
#include "planner/ready_reports.h"

#include "bridge/utf8.h"
#include "intake/text_util.h"

namespace {

constexpr std::string_view kCodePrefix = "rpt-";

constexpr const char* kHelpText =
    "This command needs an AI provider.\n"
    "Choose a report from Gateway of Tally > AI Assistant > Ready-made Reports or GST Reports,\n"
    "or set an AI provider and API key in AI Assistant > AI Settings.";

// Every keyword and ID is ASCII, and UTF-8 never puts an ASCII byte inside a
// longer sequence, so only the simple lower-case mappings that end in ASCII
// can change a match: A-Z, U+0130 (to i) and the Kelvin sign U+212A (to k).
char32_t lowerForMatching(char32_t cp) {
  if (cp >= 'A' && cp <= 'Z') return cp + ('a' - 'A');
  if (cp == 0x130) return 'i';
  if (cp == 0x212A) return 'k';
  return cp;
}

std::string normalise(std::string_view command) {
  std::string_view trimmed = trimSpace(command);
  std::string text;
  for (size_t pos = 0; pos < trimmed.size();) {
    Rune r = decodeRune(trimmed, pos);
    appendUtf8(text, lowerForMatching(r.cp));
    pos += r.width;
  }
  return text;
}

const readyReport* byCode(std::string_view text) {
  if (!text.starts_with(kCodePrefix)) return nullptr;
  std::string_view code = text.substr(kCodePrefix.size());
  for (const auto& report : readyReports()) {
    if (report.ID == code) return &report;
  }
  return nullptr;
}

const readyReport* byKeywords(std::string_view text) {
  for (const auto& report : readyReports()) {
    if (hasAny(text, report.Words) && (report.AlsoWords.empty() || hasAny(text, report.AlsoWords))) return &report;
  }
  return nullptr;
}

Plan planOf(const readyReport& report) {
  Plan plan;
  plan.Need = report.Need;
  plan.SQL = report.SQL;
  plan.Title = report.Title;
  return plan;
}

Plan helpPlan() {
  Plan plan;
  plan.Title = "Help";
  plan.Answer = kHelpText;
  return plan;
}

}  // namespace

const std::vector<readyReport>& readyReports() {
  static const std::vector<readyReport> reports{
      {"gst_sales", "GST Sales Register (invoice-wise)",
       {"gst"},
       {"sale", "bikri", "gstr1", "gstr-1", "outward"},
       {"vouchers", "ledgers"},
       R"sql(SELECT date AS "Date", voucher_no AS "Vch No", party AS "Party", gstin AS "GSTIN",)sql"
       R"sql( ROUND(taxable,2) AS "Taxable", ROUND(cgst,2) AS "CGST", ROUND(sgst,2) AS "SGST", ROUND(igst,2))sql"
       R"sql( AS "IGST", ROUND(cess,2) AS "Cess", ROUND(total,2) AS "Total" FROM gst_vouchers WHERE)sql"
       R"sql( base_type='Sales' ORDER BY date, voucher_no)sql"},
      {"gst_purchase", "GST Purchase Register (invoice-wise)",
       {"gst"},
       {"purchase", "kharid", "inward", "itc"},
       {"vouchers", "ledgers"},
       R"sql(SELECT date AS "Date", voucher_no AS "Vch No", party AS "Party", gstin AS "GSTIN",)sql"
       R"sql( ROUND(taxable,2) AS "Taxable", ROUND(cgst,2) AS "CGST", ROUND(sgst,2) AS "SGST", ROUND(igst,2))sql"
       R"sql( AS "IGST", ROUND(cess,2) AS "Cess", ROUND(total,2) AS "Total" FROM gst_vouchers WHERE)sql"
       R"sql( base_type='Purchase' ORDER BY date, voucher_no)sql"},
      {"gst_b2b", "GST B2B Sales (parties with GSTIN)",
       {"b2b"},
       {},
       {"vouchers", "ledgers"},
       R"sql(SELECT date AS "Date", voucher_no AS "Vch No", party AS "Party", gstin AS "GSTIN",)sql"
       R"sql( ROUND(taxable,2) AS "Taxable", ROUND(cgst,2) AS "CGST", ROUND(sgst,2) AS "SGST", ROUND(igst,2))sql"
       R"sql( AS "IGST", ROUND(cess,2) AS "Cess", ROUND(total,2) AS "Total" FROM gst_vouchers WHERE)sql"
       R"sql( base_type='Sales' AND gstin<>'' ORDER BY date, voucher_no)sql"},
      {"gst_b2c", "GST B2C Sales (without GSTIN)",
       {"b2c"},
       {},
       {"vouchers", "ledgers"},
       R"sql(SELECT date AS "Date", voucher_no AS "Vch No", party AS "Party", gstin AS "GSTIN",)sql"
       R"sql( ROUND(taxable,2) AS "Taxable", ROUND(cgst,2) AS "CGST", ROUND(sgst,2) AS "SGST", ROUND(igst,2))sql"
       R"sql( AS "IGST", ROUND(cess,2) AS "Cess", ROUND(total,2) AS "Total" FROM gst_vouchers WHERE)sql"
       R"sql( base_type='Sales' AND gstin='' ORDER BY date, voucher_no)sql"},
      {"gst_party_sales", "GST Party-wise Sales Summary",
       {"gst"},
       {"party", "gstin", "customer"},
       {"vouchers", "ledgers"},
       R"sql(SELECT party AS "Party", gstin AS "GSTIN", COUNT(*) AS "Bills", ROUND(SUM(taxable),2) AS)sql"
       R"sql( "Taxable", ROUND(SUM(cgst),2) AS "CGST", ROUND(SUM(sgst),2) AS "SGST", ROUND(SUM(igst),2) AS)sql"
       R"sql( "IGST", ROUND(SUM(total),2) AS "Total" FROM gst_vouchers WHERE base_type='Sales' GROUP BY)sql"
       R"sql( party, gstin ORDER BY SUM(total) DESC)sql"},
      {"gst_party_purchase", "GST Party-wise Purchase / ITC Summary",
       {"gst"},
       {"supplier", "vendor"},
       {"vouchers", "ledgers"},
       R"sql(SELECT party AS "Party", gstin AS "GSTIN", COUNT(*) AS "Bills", ROUND(SUM(taxable),2) AS)sql"
       R"sql( "Taxable", ROUND(SUM(cgst),2) AS "CGST", ROUND(SUM(sgst),2) AS "SGST", ROUND(SUM(igst),2) AS)sql"
       R"sql( "IGST", ROUND(SUM(total),2) AS "Total" FROM gst_vouchers WHERE base_type='Purchase' GROUP BY)sql"
       R"sql( party, gstin ORDER BY SUM(total) DESC)sql"},
      {"gst_month", "GST Month-wise Summary (Output - Input)",
       {"gst", "3b"},
       {"month", "mahina", "summary", "3b", "payable", "net"},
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
       {"gst"},
       {"rate", "slab", "dar"},
       {"vouchers", "ledgers"},
       R"sql(SELECT CAST(ROUND(tax*100.0/taxable) AS INTEGER) || '%' AS "GST Rate", COUNT(*) AS "Bills",)sql"
       R"sql( ROUND(SUM(taxable),2) AS "Taxable", ROUND(SUM(cgst),2) AS "CGST", ROUND(SUM(sgst),2) AS "SGST",)sql"
       R"sql( ROUND(SUM(igst),2) AS "IGST", ROUND(SUM(total),2) AS "Total" FROM gst_vouchers WHERE)sql"
       R"sql( base_type='Sales' AND taxable>0 GROUP BY 1 ORDER BY MIN(tax*100.0/taxable))sql"},
      {"gst_cdn", "GST Credit / Debit Notes",
       {"gst", "credit note", "debit note"},
       {"note", "return", "wapsi", "credit note", "debit note"},
       {"vouchers", "ledgers"},
       R"sql(SELECT date AS "Date", base_type AS "Type", voucher_no AS "Vch No", party AS "Party", gstin AS)sql"
       R"sql( "GSTIN", ROUND(taxable,2) AS "Taxable", ROUND(cgst,2) AS "CGST", ROUND(sgst,2) AS "SGST",)sql"
       R"sql( ROUND(igst,2) AS "IGST", ROUND(total,2) AS "Total" FROM gst_vouchers WHERE base_type IN)sql"
       R"sql( ('Credit Note','Debit Note') ORDER BY date, voucher_no)sql"},
      {"gst_ledgers", "GST Tax Ledger Balances",
       {"gst", "tax ledger", "duties"},
       {"ledger", "balance", "duties", "tax ledger"},
       {"ledgers"},
       R"sql(SELECT name AS "Tax Ledger", duty_head AS "Tax Type", ROUND(closing_dr,2) AS "Input (Dr)",)sql"
       R"sql( ROUND(closing_cr,2) AS "Payable (Cr)" FROM ledgers WHERE duty_head<>'' OR group_path LIKE)sql"
       R"sql( '%Duties & Taxes%' ORDER BY duty_head, name)sql"},
      {"gst_nogstin", "Parties without GSTIN",
       {"gstin"},
       {"bina", "without", "missing", "nahi", "no "},
       {"ledgers", "vouchers"},
       R"sql(SELECT name AS "Party", parent AS "Group", state AS "State", ROUND(closing_dr,2) AS "Debit",)sql"
       R"sql( ROUND(closing_cr,2) AS "Credit" FROM ledgers WHERE (group_path LIKE '%Sundry Debtors%' OR)sql"
       R"sql( group_path LIKE '%Sundry Creditors%') AND COALESCE(gstin,'')='' ORDER BY name)sql"},
      {"bills_recv", "Pending Bills - Receivable",
       {"bill"},
       {"receiv", "lena", "debtor", "customer", "grahak"},
       {"bills"},
       R"sql(SELECT party AS "Party", bill_ref AS "Bill", bill_date AS "Bill Date", due_date AS "Due Date",)sql"
       R"sql( ROUND(pending_dr,2) AS "Pending", CAST(julianday(:today)-julianday(due_date) AS INTEGER) AS)sql"
       R"sql( "Overdue Days" FROM bills WHERE pending_dr>0 ORDER BY due_date)sql"},
      {"bills_pay", "Pending Bills - Payable",
       {"bill"},
       {"payab", "dena", "creditor", "supplier"},
       {"bills"},
       R"sql(SELECT party AS "Party", bill_ref AS "Bill", bill_date AS "Bill Date", due_date AS "Due Date",)sql"
       R"sql( ROUND(pending_cr,2) AS "Pending", CAST(julianday(:today)-julianday(due_date) AS INTEGER) AS)sql"
       R"sql( "Overdue Days" FROM bills WHERE pending_cr>0 ORDER BY due_date)sql"},
      {"bills_all", "Pending Bills - All",
       {"overdue", "pending bill", "bills", "bill-wise", "billwise"},
       {},
       {"bills"},
       R"sql(SELECT party AS "Party", bill_ref AS "Bill", due_date AS "Due Date", ROUND(pending_dr,2) AS)sql"
       R"sql( "Receivable", ROUND(pending_cr,2) AS "Payable", CAST(julianday(:today)-julianday(due_date) AS)sql"
       R"sql( INTEGER) AS "Overdue Days" FROM bills ORDER BY due_date)sql"},
      {"sales_item", "Item-wise Sales",
       {"item", "product", "maal"},
       {"sale", "sell", "bikri", "bechi"},
       {"inventory"},
       R"sql(SELECT item AS "Item", ROUND(SUM(qty),2) AS "Qty", ROUND(SUM(amount)/NULLIF(SUM(qty),0),2) AS)sql"
       R"sql( "Avg Rate", ROUND(SUM(amount),2) AS "Amount" FROM inventory_entries WHERE base_type='Sales')sql"
       R"sql( GROUP BY item ORDER BY SUM(amount) DESC)sql"},
      {"purchase_item", "Item-wise Purchase",
       {"item", "product", "maal"},
       {"purchase", "kharid"},
       {"inventory"},
       R"sql(SELECT item AS "Item", ROUND(SUM(qty),2) AS "Qty", ROUND(SUM(amount)/NULLIF(SUM(qty),0),2) AS)sql"
       R"sql( "Avg Rate", ROUND(SUM(amount),2) AS "Amount" FROM inventory_entries WHERE base_type='Purchase')sql"
       R"sql( GROUP BY item ORDER BY SUM(amount) DESC)sql"},
      {"sales_party", "Party-wise Sales (top customers)",
       {"party", "customer", "grahak", "top"},
       {"sale", "bikri", "customer", "grahak"},
       {"vouchers"},
       R"sql(SELECT party AS "Party", COUNT(*) AS "Bills", ROUND(SUM(dr-cr),2) AS "Sales" FROM)sql"
       R"sql( voucher_entries WHERE base_type='Sales' AND ledger=party GROUP BY party ORDER BY SUM(dr-cr))sql"
       R"sql( DESC)sql"},
      {"purchase_party", "Party-wise Purchase",
       {"party", "supplier"},
       {"purchase", "kharid", "supplier"},
       {"vouchers"},
       R"sql(SELECT party AS "Party", COUNT(*) AS "Bills", ROUND(SUM(cr-dr),2) AS "Purchase" FROM)sql"
       R"sql( voucher_entries WHERE base_type='Purchase' AND ledger=party GROUP BY party ORDER BY SUM(cr-dr))sql"
       R"sql( DESC)sql"},
      {"sales_month", "Month-wise Sales",
       {"sale", "bikri"},
       {},
       {"vouchers"},
       R"sql(SELECT strftime('%Y-%m',date) AS "Month", COUNT(*) AS "Bills", ROUND(SUM(dr-cr),2) AS "Sales")sql"
       R"sql( FROM voucher_entries WHERE base_type='Sales' AND ledger=party GROUP BY 1 ORDER BY 1)sql"},
      {"purchase_month", "Month-wise Purchase",
       {"purchase", "kharid"},
       {},
       {"vouchers"},
       R"sql(SELECT strftime('%Y-%m',date) AS "Month", COUNT(*) AS "Bills", ROUND(SUM(cr-dr),2) AS "Purchase")sql"
       R"sql( FROM voucher_entries WHERE base_type='Purchase' AND ledger=party GROUP BY 1 ORDER BY 1)sql"},
      {"debtors", "Debtors Outstanding (receivable)",
       {"debtor", "receivable", "lena", "lene", "udhaar", "udhar"},
       {},
       {"ledgers"},
       R"sql(SELECT name AS "Party", parent AS "Group", ROUND(closing_dr,2) AS "Receivable" FROM ledgers)sql"
       R"sql( WHERE group_path LIKE '%Sundry Debtors%' AND closing_dr>0 ORDER BY closing_dr DESC)sql"},
      {"creditors", "Creditors Outstanding (payable)",
       {"creditor", "payable", "dena", "dene"},
       {},
       {"ledgers"},
       R"sql(SELECT name AS "Party", parent AS "Group", ROUND(closing_cr,2) AS "Payable" FROM ledgers WHERE)sql"
       R"sql( group_path LIKE '%Sundry Creditors%' AND closing_cr>0 ORDER BY closing_cr DESC)sql"},
      {"stock", "Stock Summary",
       {"stock", "inventory", "godown", "maal"},
       {},
       {"stock"},
       R"sql(SELECT name AS "Item", parent AS "Group", ROUND(closing_qty,2) AS "Qty", unit AS "Unit",)sql"
       R"sql( ROUND(closing_rate,2) AS "Rate", ROUND(closing_value,2) AS "Value" FROM stock_items WHERE)sql"
       R"sql( closing_qty<>0 OR closing_value<>0 ORDER BY closing_value DESC)sql"},
      {"cashbank", "Cash & Bank Balances",
       {"cash", "bank", "nakad"},
       {},
       {"ledgers"},
       R"sql(SELECT name AS "Ledger", parent AS "Group", ROUND(closing_dr,2) AS "Debit", ROUND(closing_cr,2))sql"
       R"sql( AS "Credit" FROM ledgers WHERE group_path LIKE '%Cash-in-Hand%' OR group_path LIKE '%Bank%')sql"
       R"sql( ORDER BY group_path, name)sql"},
      {"expenses", "Expenses (ledger-wise)",
       {"expense", "kharch", "kharcha"},
       {},
       {"ledgers"},
       R"sql(SELECT name AS "Ledger", parent AS "Group", ROUND(closing_dr-closing_cr,2) AS "Amount" FROM)sql"
       R"sql( ledgers WHERE group_path LIKE '%Expenses%' AND closing<>0 ORDER BY closing DESC)sql"},
      {"daybook", "Day Book",
       {"day book", "daybook", "voucher", "entries"},
       {},
       {"vouchers"},
       R"sql(SELECT date AS "Date", voucher_type AS "Type", voucher_no AS "No", ledger AS "Ledger",)sql"
       R"sql( ROUND(dr,2) AS "Debit", ROUND(cr,2) AS "Credit", CASE WHEN narration = LAG(narration) OVER)sql"
       R"sql( (PARTITION BY voucher_id ORDER BY rowid) THEN '' ELSE narration END AS "Narration" FROM)sql"
       R"sql( voucher_entries ORDER BY date, CAST(voucher_id AS INTEGER), voucher_id, rowid)sql"},
      {"groups", "Group Summary",
       {"group"},
       {},
       {"groups"},
       R"sql(SELECT name AS "Group", parent AS "Under", ROUND(closing_dr,2) AS "Debit", ROUND(closing_cr,2))sql"
       R"sql( AS "Credit" FROM groups WHERE closing<>0 ORDER BY group_path)sql"},
      {"ledgers", "Ledger Balances (like Trial Balance)",
       {"trial", "ledger", "khata", "balance"},
       {},
       {"ledgers"},
       R"sql(SELECT name AS "Ledger", parent AS "Group", ROUND(closing_dr,2) AS "Debit", ROUND(closing_cr,2))sql"
       R"sql( AS "Credit" FROM ledgers WHERE closing<>0 ORDER BY group_path, name)sql"},
  };
  return reports;
}

bool hasAny(std::string_view text, const std::vector<std::string>& words) {
  for (const auto& word : words) {
    if (text.find(word) != std::string_view::npos) return true;
  }
  return false;
}

Plan builtinPlan(std::string_view command) {
  std::string text = normalise(command);
  const readyReport* report = byCode(text);
  if (!report) report = byKeywords(text);
  return report ? planOf(*report) : helpPlan();
}
