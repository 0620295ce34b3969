SELECT party AS "Party", bill_ref AS "Bill", due_date AS "Due Date", ROUND(pending_dr,2) AS "Receivable",
ROUND(pending_cr,2) AS "Payable", {due_columns} FROM bills ORDER BY due_date
