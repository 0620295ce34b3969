SELECT party AS "Party", bill_ref AS "Bill", due_date AS "Due Date", ROUND(pending_dr,2) AS "Receivable",
ROUND(pending_cr,2) AS "Payable", CAST(julianday(:asof)-julianday(due_date) AS INTEGER) AS "Overdue Days" FROM
bills WHERE due_date<:asof AND pending<>0 ORDER BY due_date
