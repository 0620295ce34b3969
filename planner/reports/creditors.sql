SELECT name AS "Party", parent AS "Group", ROUND(closing_cr,2) AS "Payable" FROM ledgers WHERE group_path LIKE
'%Sundry Creditors%' AND closing_cr>0 ORDER BY closing_cr DESC
