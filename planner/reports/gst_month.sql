-- Output against input tax by month, each side net of its notes.
SELECT strftime('%Y-%m',date) AS "Month", ROUND(SUM({sales_sign}*taxable),2) AS "Sales Taxable",
ROUND(SUM({sales_sign}*tax),2) AS "Output GST", ROUND(SUM({purchase_sign}*taxable),2) AS "Purch. Taxable",
ROUND(SUM({purchase_sign}*tax),2) AS "Input GST", ROUND(SUM(({sales_sign}-{purchase_sign})*tax),2) AS "Net
Payable" FROM gst_vouchers WHERE {sales_sign}<>0 OR {purchase_sign}<>0 GROUP BY 1 ORDER BY 1
