SELECT name AS "Party", parent AS "Group", state AS "State", ROUND(closing_dr,2) AS "Debit",
ROUND(closing_cr,2) AS "Credit" FROM ledgers WHERE (group_path LIKE '%Sundry Debtors%' OR group_path LIKE
'%Sundry Creditors%') AND COALESCE(gstin,'')='' ORDER BY name
