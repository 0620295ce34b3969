SELECT name AS "Group", parent AS "Under", ROUND(closing_dr,2) AS "Debit", ROUND(closing_cr,2) AS "Credit"
FROM groups WHERE closing<>0 ORDER BY group_path
