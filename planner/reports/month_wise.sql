-- Sales or purchases by month at the taxable value of the sales or purchase accounts, the notes of the month
-- taken off or, for a debit note raised on a buyer, added to the sales; their GST beside. {sign} says how a
-- voucher counts.
SELECT strftime('%Y-%m',date) AS "Month", SUM(base_type='{base_type}') AS "Bills",
ROUND(SUM({sign}*taxable),2) AS "Taxable", ROUND(SUM({sign}*tax),2) AS "GST", ROUND(SUM({sign}*total),2) AS
"Total" FROM gst_vouchers WHERE {sign}<>0 GROUP BY 1 ORDER BY 1
