// GSTR-1, its HSN summary and GSTR-3B, each one SELECT over the snapshot's GST view and inventory lines.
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

// Every voucher's figures split over the GST rates of its stock lines, so the parts of a voucher add up to
// it: the taxable value in proportion to the lines' amounts (share), the tax to their amounts times their
// rates (tshare). A voucher without stock lines is one part at the rate its tax shows, as is a line whose
// item has no rate. An item exported at 0% is nil rated or exempt.
constexpr std::string_view kWhole =
    "whole AS (SELECT i.voucher_id, SUM(i.amount) AS amt, SUM(i.amount * s.gst_rate) AS weighted"
    " FROM inventory_entries i LEFT JOIN stock_items s ON s.name = i.item GROUP BY 1)";
constexpr std::string_view kParts =
    "lines AS (SELECT i.voucher_id, s.gst_rate AS rate, SUM(i.amount) AS amt FROM inventory_entries i"
    " LEFT JOIN stock_items s ON s.name = i.item GROUP BY 1, 2),"
    " parts AS (SELECT g.voucher_id, g.date, g.base_type, g.gstin, g.place_of_supply, g.total,"
    " COALESCE(l.rate, ROUND((g.igst + g.cgst + g.sgst) * 100.0 / NULLIF(g.taxable, 0))) AS rate,"
    " COALESCE(l.amt / NULLIF(w.amt, 0), 1.0) AS share,"
    " COALESCE(l.amt * l.rate / NULLIF(w.weighted, 0), l.amt / NULLIF(w.amt, 0), 1.0) AS tshare,"
    " g.taxable, g.igst, g.cgst, g.sgst, g.cess"
    " FROM gst_vouchers g LEFT JOIN lines l ON l.voucher_id = g.voucher_id"
    " LEFT JOIN whole w ON w.voucher_id = g.voucher_id)";

// Outward parts with their GSTR-1 section; an unregistered buyer's invoice with no known place of supply is
// never taken for an intra-state one, and stays in B2CS under its own row.
const std::string& outwardParts() {
  static const std::string sql =
      std::string(kB2clLimits) + ", " + std::string(kWhole) + ", " + std::string(kParts) +
      ", outward AS (SELECT p.*, CASE WHEN p.rate = 0 THEN 'Nil rated / exempt'"
      " WHEN p.base_type = 'Credit Note' THEN CASE WHEN p.gstin <> '' THEN 'CDNR' ELSE 'CDNUR' END"
      " WHEN p.gstin <> '' THEN 'B2B' WHEN p.place_of_supply <> '' AND p.igst > 0 AND p.total >"
      " (SELECT amount FROM limits WHERE start <= p.date ORDER BY start DESC LIMIT 1) THEN 'B2CL'"
      " ELSE 'B2CS' END AS section,"
      " CASE WHEN p.base_type = 'Credit Note' AND p.rate = 0 THEN -1 ELSE 1 END AS sign"
      " FROM parts p WHERE p.base_type IN ('Sales', 'Credit Note'))";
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
         " END AS \"GSTIN / Place of Supply\", CASE WHEN section IN ('B2CL', 'B2CS', 'CDNUR') THEN"
         " CAST(rate AS INTEGER) || '%' ELSE '' END AS \"Rate\", COUNT(DISTINCT voucher_id) AS \"Invoices\"" +
         sums("sign * ") +
         " FROM outward GROUP BY 1, 2, 3 ORDER BY CASE section WHEN 'B2B' THEN 1 WHEN 'B2CL' THEN 2 WHEN 'B2CS'"
         " THEN 3 WHEN 'CDNR' THEN 4 WHEN 'CDNUR' THEN 5 ELSE 6 END, 2, 3";
}

// Returns take goods back, so they come off the HSN figures.
std::string hsnSummary() {
  return "WITH " + std::string(kWhole) +
         ", lines AS (SELECT COALESCE(NULLIF(s.hsn, ''), '(no HSN)') AS hsn, i.item, COALESCE(s.unit, '') AS unit,"
         " CASE g.base_type WHEN 'Credit Note' THEN -1 ELSE 1 END AS sign, i.qty, i.amount / NULLIF(w.amt, 0) AS share,"
         " COALESCE(i.amount * s.gst_rate / NULLIF(w.weighted, 0), i.amount / NULLIF(w.amt, 0)) AS tshare,"
         " g.taxable, g.igst, g.cgst, g.sgst, g.cess"
         " FROM inventory_entries i JOIN gst_vouchers g ON g.voucher_id = i.voucher_id"
         " JOIN whole w ON w.voucher_id = i.voucher_id LEFT JOIN stock_items s ON s.name = i.item"
         " WHERE g.base_type IN ('Sales', 'Credit Note'))"
         " SELECT hsn AS \"HSN\", GROUP_CONCAT(DISTINCT item) AS \"Description\", unit AS \"Unit\","
         " ROUND(SUM(sign * qty), 2) AS \"Qty\"" +
         sums("sign * ") + " FROM lines GROUP BY hsn, unit ORDER BY hsn = '(no HSN)', hsn, unit";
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

// A month's net tax of one head: sales less returns against purchases less returns to suppliers. A net
// negative output becomes credit and a net negative credit becomes tax, so neither side goes below nought.
std::string monthHeads() {
  std::string out;
  for (const auto& [head, o, i] : {std::tuple{"igst", "oi", "ii"}, std::tuple{"cgst", "oc", "ic"},
                                   std::tuple{"sgst", "os", "is_"}, std::tuple{"cess", "oe", "ie"}}) {
    std::string h(head);
    std::string out_ = "SUM(CASE base_type WHEN 'Sales' THEN " + h + " WHEN 'Credit Note' THEN -" + h + " ELSE 0 END)";
    std::string in_ = "SUM(CASE base_type WHEN 'Purchase' THEN " + h + " WHEN 'Debit Note' THEN -" + h + " ELSE 0 END)";
    out += ", MAX(" + out_ + ", 0) + MAX(-" + in_ + ", 0) AS " + o;
    out += ", MAX(" + in_ + ", 0) + MAX(-" + out_ + ", 0) AS " + i;
  }
  return out;
}

std::string gstr3b() {
  SetOff next = setOff("s.");
  SetOff f = setOff("");
  auto row = [](int k, const char* title, const std::string& taxable, const std::string& i, const std::string& c,
                const std::string& s, const std::string& e, const char* from) {
    return "SELECT month, " + std::to_string(k) + " AS k, '" + title + "' AS item, " + taxable + " AS taxable, " + i +
           " AS igst, " + c + " AS cgst, " + s + " AS sgst, " + e + " AS cess FROM " + from;
  };
  std::string sql =
      "WITH RECURSIVE " + outwardParts() +
      ", supplies AS (SELECT strftime('%Y-%m', date) AS month, SUM(CASE WHEN section <> 'Nil rated / exempt' THEN"
      " (CASE base_type WHEN 'Credit Note' THEN -1 ELSE 1 END) * taxable * share ELSE 0 END) AS taxed,"
      " SUM(CASE WHEN section = 'Nil rated / exempt' THEN sign * taxable * share ELSE 0 END) AS nil FROM outward"
      " GROUP BY 1),"
      " heads AS (SELECT strftime('%Y-%m', date) AS month" +
      monthHeads() +
      " FROM gst_vouchers WHERE base_type IN ('Sales', 'Credit Note', 'Purchase', 'Debit Note') GROUP BY 1),"
      " months AS (SELECT ROW_NUMBER() OVER (ORDER BY month) AS n, * FROM heads),"
      " s(n, month, oi, ii, oc, ic, os, is_, oe, ie, bi, bc, bs, be) AS (SELECT n, month, oi, ii, oc, ic, os, is_,"
      " oe, ie, 0.0, 0.0, 0.0, 0.0 FROM months WHERE n = 1 UNION ALL SELECT m.n, m.month, m.oi, m.ii, m.oc, m.ic,"
      " m.os, m.is_, m.oe, m.ie, " +
      next.carryI + ", " + next.carryC + ", " + next.carryS + ", " + next.carryE +
      " FROM s JOIN months m ON m.n = s.n + 1),"
      " f AS (SELECT s.*, COALESCE(p.taxed, 0) AS taxed, COALESCE(p.nil, 0) AS nil FROM s LEFT JOIN supplies p ON"
      " p.month = s.month),"
      " r AS (" +
      row(1, "3.1(a) Outward taxable supplies", "taxed", "oi", "oc", "os", "oe", "f") + " UNION ALL " +
      row(2, "3.1(c) Nil rated and exempt", "nil", "0", "0", "0", "0", "f") + " UNION ALL " +
      row(3, "4 Eligible ITC", "0", "ii", "ic", "is_", "ie", "f") + " UNION ALL " +
      row(4, "Credit brought forward", "0", "bi", "bc", "bs", "be", "f") + " UNION ALL " +
      row(5, "Paid from IGST credit", "0", f.useII, f.useIC, f.useIS, "0", "f") + " UNION ALL " +
      row(6, "Paid from CGST credit", "0", f.useCI, f.useCC, "0", "0", "f") + " UNION ALL " +
      row(7, "Paid from SGST credit", "0", f.useSI, "0", f.useSS, "0", "f") + " UNION ALL " +
      row(8, "Paid from Cess credit", "0", "0", "0", "0", f.useEE, "f") + " UNION ALL " +
      row(9, "Tax payable in cash", "0", f.payI, f.payC, f.payS, f.payE, "f") + " UNION ALL " +
      row(10, "Credit carried forward", "0", f.carryI, f.carryC, f.carryS, f.carryE, "f") +
      ") SELECT month AS \"Month\", item AS \"Item\", ROUND(taxable, 2) AS \"Taxable\", ROUND(igst, 2) AS \"IGST\","
      " ROUND(cgst, 2) AS \"CGST\", ROUND(sgst, 2) AS \"SGST\", ROUND(cess, 2) AS \"Cess\" FROM r ORDER BY month, k";
  return sql;
}

}  // namespace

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
