-- A pending bill's days past its due date as on :asof, empty until it is overdue; and the days left until it
-- falls due, empty once it is overdue. A bill due on the day itself is not yet overdue.
CASE WHEN due_date<:asof THEN CAST(julianday(:asof)-julianday(due_date) AS INTEGER) END AS "Overdue Days",
CASE WHEN due_date>=:asof THEN CAST(julianday(due_date)-julianday(:asof) AS INTEGER) END AS "Due In"
