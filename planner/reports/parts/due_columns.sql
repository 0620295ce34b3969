CASE WHEN due_date<:asof THEN CAST(julianday(:asof)-julianday(due_date) AS INTEGER) END AS "Overdue Days",
CASE WHEN due_date>=:asof THEN CAST(julianday(due_date)-julianday(:asof) AS INTEGER) END AS "Due In"
