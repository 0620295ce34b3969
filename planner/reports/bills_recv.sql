SELECT party AS "Party", bill_ref AS "Bill", bill_date AS "Bill Date", due_date AS "Due Date",
ROUND(pending_dr,2) AS "Pending", {due_columns} FROM bills WHERE pending_dr>0 ORDER BY due_date
