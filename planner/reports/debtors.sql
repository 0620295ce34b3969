SELECT name AS "Party", parent AS "Group", ROUND(closing_dr,2) AS "Receivable" FROM ledgers WHERE group_path
LIKE '%Sundry Debtors%' AND closing_dr>0 ORDER BY closing_dr DESC
