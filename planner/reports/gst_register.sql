-- The invoice-wise GST registers: one column list, the vouchers {filter} picks.
SELECT date AS "Date", voucher_no AS "Vch No", party AS "Party", gstin AS "GSTIN", ROUND(taxable,2) AS
"Taxable", ROUND(cgst,2) AS "CGST", ROUND(sgst,2) AS "SGST", ROUND(igst,2) AS "IGST", ROUND(cess,2) AS "Cess",
ROUND(total,2) AS "Total" FROM gst_vouchers WHERE {filter} ORDER BY date, voucher_no
