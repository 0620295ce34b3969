-- Sales by the GST rate charged on each line, a bill of several rates split over them; such a bill counts in
-- each of its rates' rows, so the bills are not added up.
WITH {gst_parts}, r AS (SELECT rate, COUNT(DISTINCT voucher_id) AS n, COUNT(DISTINCT CASE WHEN guessed THEN
voucher_id END) AS guessed, SUM(taxable * share) AS taxable, SUM(cgst * tshare) AS cgst, SUM(sgst * tshare) AS
sgst, SUM(igst * tshare) AS igst, SUM(taxable * share + (igst + cgst + sgst + cess) * tshare + (total -
taxable - igst - cgst - sgst - cess) * share) AS total FROM parts WHERE base_type = 'Sales' GROUP BY rate)
SELECT {gst_rate_text} AS "GST Rate", n AS "Bills", ROUND(taxable, 2) AS "Taxable", ROUND(cgst, 2) AS "CGST",
ROUND(sgst, 2) AS "SGST", ROUND(igst, 2) AS "IGST", ROUND(total, 2) AS "Total", CASE WHEN guessed > 0 THEN
guessed || CASE WHEN guessed > 1 THEN ' bills' ELSE ' bill' END || ' without an item or ledger rate, shown at
the nearest rate to their tax' ELSE '' END AS "Note" FROM r ORDER BY rate
