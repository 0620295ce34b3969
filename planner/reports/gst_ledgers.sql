SELECT name AS "Tax Ledger", duty_head AS "Tax Type", ROUND(closing_dr,2) AS "Input (Dr)", ROUND(closing_cr,2)
AS "Payable (Cr)" FROM ledgers WHERE duty_head<>'' OR group_path LIKE '%Duties & Taxes%' ORDER BY duty_head,
name
