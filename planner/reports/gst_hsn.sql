-- The HSN summary of GSTR-1. Returns take goods back and debit notes to buyers add to them, so each comes
-- off or onto the figures. The unary plus keeps SQLite from indexing the vouchers by their side, which
-- made it search every outward voucher for each stock line; it joins them by their id instead.
WITH {gst_parts}, coded AS (SELECT COALESCE(NULLIF(s.hsn, ''), '(no HSN)') AS hsn, i.item, COALESCE(s.unit,
'') AS unit, d.dir AS sign, i.qty, i.amount / NULLIF(w.amt, 0) AS share, COALESCE(i.amount *
COALESCE(s.gst_rate, n.rate) / NULLIF(w.weighted, 0), i.amount / NULLIF(w.amt, 0)) AS tshare, d.taxable,
d.igst, d.cgst, d.sgst, d.cess FROM inventory_entries i JOIN directed d ON d.voucher_id = i.voucher_id JOIN
snap n ON n.voucher_id = i.voucher_id JOIN whole w ON w.voucher_id = i.voucher_id LEFT JOIN stock_items s ON
s.name = i.item WHERE +d.side = 'out') SELECT hsn AS "HSN", GROUP_CONCAT(DISTINCT item) AS "Description", unit
AS "Unit", ROUND(SUM(sign * qty), 2) AS "Qty", {gst_sums} FROM coded GROUP BY hsn, unit ORDER BY hsn = '(no
HSN)', hsn, unit
