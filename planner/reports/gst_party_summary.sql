-- The party-wise GST summary of the vouchers of one base type.
SELECT party AS "Party", gstin AS "GSTIN", COUNT(*) AS "Bills", ROUND(SUM(taxable),2) AS "Taxable",
ROUND(SUM(cgst),2) AS "CGST", ROUND(SUM(sgst),2) AS "SGST", ROUND(SUM(igst),2) AS "IGST", ROUND(SUM(total),2)
AS "Total" FROM gst_vouchers WHERE base_type='{base_type}' GROUP BY party, gstin ORDER BY SUM(total) DESC
