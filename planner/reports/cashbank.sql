SELECT name AS "Ledger", parent AS "Group", ROUND(closing_dr,2) AS "Debit", ROUND(closing_cr,2) AS "Credit"
FROM ledgers WHERE group_path LIKE '%Cash-in-Hand%' OR group_path LIKE '%Bank%' ORDER BY group_path, name
