SELECT date AS "Date", base_type AS "Type", voucher_no AS "Vch No", party AS "Party", gstin AS "GSTIN",
ROUND(taxable,2) AS "Taxable", ROUND(cgst,2) AS "CGST", ROUND(sgst,2) AS "SGST", ROUND(igst,2) AS "IGST",
ROUND(total,2) AS "Total" FROM gst_vouchers WHERE base_type IN ('Credit Note','Debit Note') ORDER BY date,
voucher_no
