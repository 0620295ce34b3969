// GSTR-1, its HSN summary, GSTR-3B and the rate-wise sales, each one SELECT over the snapshot's GST view and
// its entries.
#include "planner/gst_returns.h"

#include <string>
#include <tuple>
#include <utility>

namespace hisabot::planner {

namespace {

// Sales to unregistered buyers out of the state go to B2CL when the invoice value is more than the limit
// in force on the invoice date: 2.5 lakh from the start of GST (rule 59(4) of the CGST Rules, 2017), 1 lakh
// from 1 August 2024 (Notification No. 12/2024-Central Tax of 10 July 2024, which amended that rule).
constexpr std::string_view kB2clLimits = "limits(start, amount) AS (VALUES ('2017-07-01', 250000), ('2024-08-01', 100000))";

// The direction of every GST voucher: a debit note that books to a sales account is raised on a buyer
// (GSTR-1 reports it beside the credit notes), any other returns goods to a supplier. `dir` is -1 for what
// takes back an earlier supply: a credit note, or a debit note to a supplier.
constexpr std::string_view kFlows =
    "flows AS (SELECT g.*, CASE WHEN g.base_type IN ('Sales', 'Credit Note') OR (g.base_type = 'Debit Note' AND"
    " g.outward = 1) THEN 'out' WHEN g.base_type IN ('Purchase', 'Debit Note') THEN 'in' ELSE '' END AS side"
    " FROM gst_vouchers g),"
    " directed AS (SELECT f.*, CASE WHEN f.base_type = 'Credit Note' OR (f.side = 'in' AND f.base_type ="
    " 'Debit Note') THEN -1 ELSE 1 END AS dir FROM flows f WHERE f.side <> '')";

// Every voucher's figures split over the rates charged on its lines, so the parts of a voucher add up to
// it: the taxable value in proportion to the lines' amounts (share), the tax to their amounts times their
// rates (tshare). A line's rate is its stock item's; a voucher without stock lines takes its sales or
// purchase ledgers' rates. A 0% rate is nil rated or exempt.
constexpr std::string_view kLines =
    "booked AS (SELECT i.voucher_id, s.gst_rate AS rate, i.amount AS amt FROM inventory_entries i"
    " LEFT JOIN stock_items s ON s.name = i.item UNION ALL SELECT e.voucher_id, l.gst_rate, ABS(e.amount)"
    " FROM voucher_entries e JOIN ledgers l ON l.name = e.ledger WHERE (l.group_path LIKE '%Sales Accounts%' OR"
    " l.group_path LIKE '%Purchase Accounts%') AND e.voucher_id NOT IN (SELECT voucher_id FROM inventory_entries))";

// Lines whose item or ledger carries no rate (a rate of nought is written as none) share the tax the
// rated lines leave, at the rate the law has nearest to it: 0.1 % (merchant exports), 0.25 % (rough
// diamonds), 1.5 % (cut diamonds), 3 % (gold), 5, 12, 18 and 28 %, and 40 % since 22 September 2025.
// `off` marks a voucher whose leftover tax is more than ten paise from that rate. Cess stays apart.
constexpr std::string_view kSnapped =
    "rates(rate) AS (VALUES (0), (0.1), (0.25), (1.5), (3), (5), (12), (18), (28), (40)),"
    " known AS (SELECT voucher_id, SUM(CASE WHEN rate IS NULL THEN amt ELSE 0 END) AS unrated,"
    " SUM(COALESCE(amt * rate, 0)) / 100.0 AS taxed FROM booked GROUP BY 1),"
    " leftover AS (SELECT d.voucher_id, d.igst + d.cgst + d.sgst - COALESCE(k.taxed, 0) AS tax,"
    " CASE WHEN k.voucher_id IS NULL THEN d.taxable ELSE k.unrated END AS base FROM directed d"
    " LEFT JOIN known k ON k.voucher_id = d.voucher_id),"
    " pcts AS (SELECT *, COALESCE(tax * 100.0 / NULLIF(base, 0), 0) AS pct FROM leftover),"
    " nearest AS (SELECT o.*, (SELECT rate FROM rates WHERE ABS(rate - o.pct) <= (SELECT MIN(ABS(rate - o.pct))"
    " FROM rates) ORDER BY rate LIMIT 1) AS rate FROM pcts o),"
    " snap AS (SELECT voucher_id, rate, ABS(tax - base * rate / 100.0) > 0.1 AS off FROM nearest)";

// `guessed` marks a part at a snapped rate that its tax does not bear out.
constexpr std::string_view kParts =
    "lines AS (SELECT b.voucher_id, COALESCE(b.rate, n.rate) AS rate, b.rate IS NULL AND n.off AS guessed,"
    " SUM(b.amt) AS amt FROM booked b JOIN snap n ON n.voucher_id = b.voucher_id GROUP BY 1, 2, 3),"
    " whole AS (SELECT voucher_id, SUM(amt) AS amt, SUM(amt * rate) AS weighted FROM lines GROUP BY 1),"
    " parts AS (SELECT d.voucher_id, d.date, d.base_type, d.side, d.dir, d.gstin, d.place_of_supply, d.total,"
    " COALESCE(l.rate, n.rate) AS rate, COALESCE(l.guessed, n.off) AS guessed,"
    " COALESCE(l.amt / NULLIF(w.amt, 0), 1.0) AS share,"
    " COALESCE(l.amt * l.rate / NULLIF(w.weighted, 0), l.amt / NULLIF(w.amt, 0), 1.0) AS tshare,"
    " d.taxable, d.igst, d.cgst, d.sgst, d.cess FROM directed d JOIN snap n ON n.voucher_id = d.voucher_id"
    " LEFT JOIN lines l ON l.voucher_id = d.voucher_id LEFT JOIN whole w ON w.voucher_id = d.voucher_id)";

std::string partsOfVouchers() {
  return std::string(kFlows) + ", " + std::string(kLines) + ", " + std::string(kSnapped) + ", " + std::string(kParts);
}

// A rate as the return writes it: 18%, 0.25%.
constexpr std::string_view kRateText =
    "CASE WHEN rate = CAST(rate AS INTEGER) THEN CAST(rate AS INTEGER) ELSE rate END || '%'";

// An invoice is inter-state when its place of supply is another state than the company's. A company
// whose state did not come from Tally leaves it to the tax heads: integrated tax means inter-state.
constexpr std::string_view kInterState =
    "CASE WHEN p.place_of_supply = '' THEN 0 WHEN COALESCE(:cmpstate, '') <> '' THEN LOWER(TRIM(p.place_of_supply))"
    " <> LOWER(TRIM(:cmpstate)) ELSE p.igst > 0 END";

// Outward parts with their GSTR-1 section; an unregistered buyer's invoice with no known place of supply is
// never taken for an intra-state one, and stays in B2CS under its own row. Notes show as they are, except
// in the nil rated row, which they add to or take from.
const std::string& outwardParts() {
  static const std::string sql =
      std::string(kB2clLimits) + ", " + partsOfVouchers() +
      ", outward AS (SELECT p.*, CASE WHEN p.rate = 0 THEN 'Nil rated / exempt'"
      " WHEN p.base_type IN ('Credit Note', 'Debit Note') THEN CASE WHEN p.gstin <> '' THEN 'CDNR' ELSE 'CDNUR' END"
      " WHEN p.gstin <> '' THEN 'B2B' WHEN " + std::string(kInterState) + " AND p.total >"
      " (SELECT amount FROM limits WHERE start <= p.date ORDER BY start DESC LIMIT 1) THEN 'B2CL'"
      " ELSE 'B2CS' END AS section, CASE WHEN p.rate = 0 THEN p.dir ELSE 1 END AS sign"
      " FROM parts p WHERE p.side = 'out')";
  return sql;
}

// The taxable value and each tax of the rows, each part weighted by its share and `sign`.
std::string sums(std::string_view sign) {
  std::string out = ", ROUND(SUM(" + std::string(sign) + "taxable * share), 2) AS \"Taxable\"";
  for (const auto& [column, title] : {std::pair{"igst", "IGST"}, std::pair{"cgst", "CGST"},
                                      std::pair{"sgst", "SGST"}, std::pair{"cess", "Cess"}}) {
    out += ", ROUND(SUM(" + std::string(sign) + column + " * tshare), 2) AS \"" + title + "\"";
  }
  return out;
}

std::string gstr1() {
  return "WITH " + outwardParts() +
         " SELECT section AS \"Section\", CASE WHEN section IN ('B2B', 'CDNR') THEN gstin WHEN section ="
         " 'Nil rated / exempt' THEN '' ELSE COALESCE(NULLIF(place_of_supply, ''), '(place of supply unknown)')"
         " END AS \"GSTIN / Place of Supply\", CASE WHEN section IN ('CDNR', 'CDNUR') THEN base_type ELSE '' END AS"
         " \"Note Type\", CASE WHEN section IN ('B2CL', 'B2CS', 'CDNUR') THEN " + std::string(kRateText) +
         " ELSE '' END AS \"Rate\", COUNT(DISTINCT voucher_id) AS \"Invoices\"" + sums("sign * ") +
         " FROM outward GROUP BY 1, 2, 3, 4 ORDER BY CASE section WHEN 'B2B' THEN 1 WHEN 'B2CL' THEN 2 WHEN 'B2CS'"
         " THEN 3 WHEN 'CDNR' THEN 4 WHEN 'CDNUR' THEN 5 ELSE 6 END, 2, 3, MIN(rate)";
}

// Returns take goods back and debit notes to buyers add to them, so each comes off or onto the figures.
std::string hsnSummary() {
  return "WITH " + partsOfVouchers() +
         ", coded AS (SELECT COALESCE(NULLIF(s.hsn, ''), '(no HSN)') AS hsn, i.item, COALESCE(s.unit, '') AS unit,"
         " d.dir AS sign, i.qty, i.amount / NULLIF(w.amt, 0) AS share,"
         " COALESCE(i.amount * COALESCE(s.gst_rate, n.rate) / NULLIF(w.weighted, 0), i.amount / NULLIF(w.amt, 0))"
         " AS tshare, d.taxable, d.igst, d.cgst, d.sgst, d.cess FROM inventory_entries i"
         " JOIN directed d ON d.voucher_id = i.voucher_id JOIN snap n ON n.voucher_id = i.voucher_id"
         " JOIN whole w ON w.voucher_id = i.voucher_id LEFT JOIN stock_items s ON s.name = i.item"
         " WHERE d.side = 'out')"
         " SELECT hsn AS \"HSN\", GROUP_CONCAT(DISTINCT item) AS \"Description\", unit AS \"Unit\","
         " ROUND(SUM(sign * qty), 2) AS \"Qty\"" +
         sums("sign * ") + " FROM coded GROUP BY hsn, unit ORDER BY hsn = '(no HSN)', hsn, unit";
}

// ---------------------------------------------------------------- GSTR-3B

// Credit is used in the order of section 49(5) of the CGST Act with rule 88A of the CGST Rules: integrated
// tax credit first against integrated tax, then central, then state tax; central tax credit against
// central then integrated tax; state tax credit against state then integrated tax; central and state
// credit never cross. Cess credit pays cess only. What is left is carried to the next month.
struct SetOff {
  std::string useII, useIC, useIS, useCC, useCI, useSS, useSI, useEE;
  std::string carryI, carryC, carryS, carryE, payI, payC, payS, payE;
};

// The set-off of one month over columns named with `p` in front: b* credit brought forward, i* this
// month's credit, o* this month's tax.
SetOff setOff(const std::string& p) {
  auto min = [](const std::string& a, const std::string& b) { return "MIN(" + a + ", " + b + ")"; };
  auto col = [&](const char* name) { return p + name; };
  SetOff s;
  std::string ai = "(" + col("bi") + " + " + col("ii") + ")", ac = "(" + col("bc") + " + " + col("ic") + ")",
              as = "(" + col("bs") + " + " + col("is_") + ")", ae = "(" + col("be") + " + " + col("ie") + ")";
  s.useII = min(ai, col("oi"));
  std::string leftI1 = "(" + ai + " - " + s.useII + ")";
  s.useIC = min(leftI1, col("oc"));
  std::string leftI2 = "(" + leftI1 + " - " + s.useIC + ")";
  s.useIS = min(leftI2, col("os"));
  s.carryI = "(" + leftI2 + " - " + s.useIS + ")";
  std::string dueI = "(" + col("oi") + " - " + s.useII + ")", dueC = "(" + col("oc") + " - " + s.useIC + ")",
              dueS = "(" + col("os") + " - " + s.useIS + ")";
  s.useCC = min(ac, dueC);
  std::string leftC = "(" + ac + " - " + s.useCC + ")";
  s.useCI = min(leftC, dueI);
  s.carryC = "(" + leftC + " - " + s.useCI + ")";
  s.useSS = min(as, dueS);
  std::string leftS = "(" + as + " - " + s.useSS + ")", dueI2 = "(" + dueI + " - " + s.useCI + ")";
  s.useSI = min(leftS, dueI2);
  s.carryS = "(" + leftS + " - " + s.useSI + ")";
  s.useEE = min(ae, col("oe"));
  s.carryE = "(" + ae + " - " + s.useEE + ")";
  s.payI = "(" + dueI2 + " - " + s.useSI + ")";
  s.payC = "(" + dueC + " - " + s.useCC + ")";
  s.payS = "(" + dueS + " - " + s.useSS + ")";
  s.payE = "(" + col("oe") + " - " + s.useEE + ")";
  return s;
}

// A month's net tax of one head: sales and debit notes to buyers less returns, against purchases less
// returns to suppliers. A net negative output becomes credit and a net negative credit becomes tax, so
// neither side goes below nought.
std::string monthHeads() {
  std::string out;
  for (const auto& [head, o, i] : {std::tuple{"igst", "oi", "ii"}, std::tuple{"cgst", "oc", "ic"},
                                   std::tuple{"sgst", "os", "is_"}, std::tuple{"cess", "oe", "ie"}}) {
    std::string h(head);
    std::string out_ = "SUM(CASE side WHEN 'out' THEN dir * " + h + " ELSE 0 END)";
    std::string in_ = "SUM(CASE side WHEN 'in' THEN dir * " + h + " ELSE 0 END)";
    out += ", MAX(" + out_ + ", 0) + MAX(-" + in_ + ", 0) AS " + o;
    out += ", MAX(" + in_ + ", 0) + MAX(-" + out_ + ", 0) AS " + i;
  }
  return out;
}

// Tax under reverse charge is booked by a journal that credits the tax as owed and debits the same
// amount to input tax ledgers as credit (the host's "increase of tax liability and input tax credit"
// adjustment). The tax is paid in cash, never from credit (section 49(4) with section 2(82) of the CGST
// Act), and its credit is eligible in the same month (table 4(A)(3)). The purchase itself carries no
// tax, so its taxable value is not known here.
constexpr std::string_view kReverseCharge =
    "selfassessed AS (SELECT e.voucher_id FROM voucher_entries e JOIN ledgers l ON l.name = e.ledger"
    " WHERE l.duty_head <> '' AND e.base_type NOT IN ('Sales', 'Purchase', 'Credit Note', 'Debit Note')"
    " GROUP BY e.voucher_id HAVING SUM(CASE WHEN LOWER(l.name) LIKE '%input%' THEN e.dr ELSE 0 END) > 0"
    " AND ABS(SUM(e.dr - e.cr)) < 0.005),"
    " rcm AS (SELECT strftime('%Y-%m', e.date) AS month,"
    " SUM(CASE l.duty_head WHEN 'Integrated Tax' THEN e.cr ELSE 0 END) AS ri,"
    " SUM(CASE l.duty_head WHEN 'Central Tax' THEN e.cr ELSE 0 END) AS rc,"
    " SUM(CASE l.duty_head WHEN 'State Tax' THEN e.cr ELSE 0 END) AS rs,"
    " SUM(CASE l.duty_head WHEN 'Cess' THEN e.cr ELSE 0 END) AS re FROM voucher_entries e"
    " JOIN ledgers l ON l.name = e.ledger WHERE e.voucher_id IN (SELECT voucher_id FROM selfassessed) GROUP BY 1)";

// The set-off runs from the first month the data holds, which is the start of the financial year (or of
// the books) when the plan fetched from there, so a later period starts with the credit carried in;
// only the months from :shown_from are shown.
std::string gstr3b() {
  SetOff next = setOff("s.");
  SetOff f = setOff("");
  auto row = [](int k, const char* title, const std::string& taxable, const std::string& i, const std::string& c,
                const std::string& s, const std::string& e) {
    return "SELECT month, " + std::to_string(k) + " AS k, '" + title + "' AS item, " + taxable + " AS taxable, " + i +
           " AS igst, " + c + " AS cgst, " + s + " AS sgst, " + e + " AS cess FROM f";
  };
  auto plus = [](const std::string& a, const char* b) { return "(" + a + " + " + b + ")"; };
  std::string sql =
      "WITH RECURSIVE " + outwardParts() + ", " + std::string(kReverseCharge) +
      ", supplies AS (SELECT strftime('%Y-%m', date) AS month, SUM(CASE WHEN section <> 'Nil rated / exempt' THEN"
      " dir * taxable * share ELSE 0 END) AS taxed,"
      " SUM(CASE WHEN section = 'Nil rated / exempt' THEN sign * taxable * share ELSE 0 END) AS nil FROM outward"
      " GROUP BY 1),"
      " heads AS (SELECT strftime('%Y-%m', date) AS month" +
      monthHeads() +
      " FROM directed GROUP BY 1),"
      " months AS (SELECT ROW_NUMBER() OVER (ORDER BY h.month) AS n, h.month, h.oi, h.ii + COALESCE(r.ri, 0) AS ii,"
      " h.oc, h.ic + COALESCE(r.rc, 0) AS ic, h.os, h.is_ + COALESCE(r.rs, 0) AS is_, h.oe,"
      " h.ie + COALESCE(r.re, 0) AS ie FROM heads h LEFT JOIN rcm r ON r.month = h.month),"
      " s(n, month, oi, ii, oc, ic, os, is_, oe, ie, bi, bc, bs, be) AS (SELECT n, month, oi, ii, oc, ic, os, is_,"
      " oe, ie, 0.0, 0.0, 0.0, 0.0 FROM months WHERE n = 1 UNION ALL SELECT m.n, m.month, m.oi, m.ii, m.oc, m.ic,"
      " m.os, m.is_, m.oe, m.ie, " +
      next.carryI + ", " + next.carryC + ", " + next.carryS + ", " + next.carryE +
      " FROM s JOIN months m ON m.n = s.n + 1),"
      " f AS (SELECT s.*, COALESCE(p.taxed, 0) AS taxed, COALESCE(p.nil, 0) AS nil, COALESCE(r.ri, 0) AS ri,"
      " COALESCE(r.rc, 0) AS rc, COALESCE(r.rs, 0) AS rs, COALESCE(r.re, 0) AS re FROM s"
      " LEFT JOIN supplies p ON p.month = s.month LEFT JOIN rcm r ON r.month = s.month),"
      " r AS (" +
      row(1, "3.1(a) Outward taxable supplies", "taxed", "oi", "oc", "os", "oe") + " UNION ALL " +
      row(2, "3.1(c) Nil rated and exempt", "nil", "0", "0", "0", "0") + " UNION ALL " +
      row(3, "3.1(d) Inward supplies under reverse charge", "0", "ri", "rc", "rs", "re") + " UNION ALL " +
      row(4, "4 Eligible ITC", "0", "ii", "ic", "is_", "ie") + " UNION ALL " +
      row(5, "Credit brought forward", "0", "bi", "bc", "bs", "be") + " UNION ALL " +
      row(6, "Paid from IGST credit", "0", f.useII, f.useIC, f.useIS, "0") + " UNION ALL " +
      row(7, "Paid from CGST credit", "0", f.useCI, f.useCC, "0", "0") + " UNION ALL " +
      row(8, "Paid from SGST credit", "0", f.useSI, "0", f.useSS, "0") + " UNION ALL " +
      row(9, "Paid from Cess credit", "0", "0", "0", "0", f.useEE) + " UNION ALL " +
      row(10, "Tax payable in cash", "0", plus(f.payI, "ri"), plus(f.payC, "rc"), plus(f.payS, "rs"),
          plus(f.payE, "re")) +
      " UNION ALL " + row(11, "Credit carried forward", "0", f.carryI, f.carryC, f.carryS, f.carryE) +
      ") SELECT month AS \"Month\", item AS \"Item\", ROUND(taxable, 2) AS \"Taxable\", ROUND(igst, 2) AS \"IGST\","
      " ROUND(cgst, 2) AS \"CGST\", ROUND(sgst, 2) AS \"SGST\", ROUND(cess, 2) AS \"Cess\" FROM r"
      " WHERE month >= SUBSTR(COALESCE(:shown_from, ''), 1, 7) ORDER BY month, k";
  return sql;
}

}  // namespace

std::string rateWiseSales() {
  return "WITH " + partsOfVouchers() +
         ", r AS (SELECT rate, COUNT(DISTINCT voucher_id) AS n, COUNT(DISTINCT CASE WHEN guessed THEN voucher_id END)"
         " AS guessed, SUM(taxable * share) AS taxable, SUM(cgst * tshare) AS cgst, SUM(sgst * tshare) AS sgst,"
         " SUM(igst * tshare) AS igst, SUM(taxable * share + (igst + cgst + sgst + cess) * tshare"
         " + (total - taxable - igst - cgst - sgst - cess) * share) AS total FROM parts WHERE base_type = 'Sales'"
         " GROUP BY rate) SELECT " + std::string(kRateText) + " AS \"GST Rate\", n AS \"Bills\","
         " ROUND(taxable, 2) AS \"Taxable\", ROUND(cgst, 2) AS \"CGST\", ROUND(sgst, 2) AS \"SGST\","
         " ROUND(igst, 2) AS \"IGST\", ROUND(total, 2) AS \"Total\", CASE WHEN guessed > 0 THEN guessed ||"
         " CASE WHEN guessed > 1 THEN ' bills' ELSE ' bill' END || ' without an item or ledger rate, shown at the"
         " nearest rate to their tax' ELSE '' END AS \"Note\" FROM r ORDER BY rate";
}

std::vector<ReadyReport> withGstReturns(std::vector<ReadyReport> rest) {
  const std::vector<std::string> need{"vouchers", "ledgers", "inventory", "stock"};
  std::vector<ReadyReport> out{
      // Credit notes show their figures as they are, beside the invoices, so the sections do not add up.
      {"gst_r1", "GSTR-1 Summary by Section", need, gstr1()},
      {"gst_hsn", "GSTR-1 HSN Summary", need, hsnSummary(), {"Taxable", "IGST", "CGST", "SGST", "Cess"}},
      // The set-off rows spend the same tax twice over; each month's block is read on its own.
      {"gst_3b", "GSTR-3B Summary with ITC Set-off", need, gstr3b()},
  };
  out.insert(out.end(), std::make_move_iterator(rest.begin()), std::make_move_iterator(rest.end()));
  return out;
}

}  // namespace hisabot::planner
