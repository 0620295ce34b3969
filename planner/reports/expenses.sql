SELECT name AS "Ledger", parent AS "Group", ROUND(closing_dr-closing_cr,2) AS "Amount" FROM ledgers WHERE
group_path LIKE '%Expenses%' AND closing<>0 ORDER BY closing DESC
