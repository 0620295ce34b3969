-- The ageing of one side's pending bills per party, by days past the due date as on :asof; {pending} is that
-- side's column.
SELECT party AS "Party", ROUND(SUM({pending}),2) AS "Pending", ROUND(SUM(CASE WHEN
julianday(:asof)-julianday(due_date)<=0 THEN {pending} ELSE 0 END),2) AS "Not Due", ROUND(SUM(CASE WHEN
julianday(:asof)-julianday(due_date) BETWEEN 1 AND 30 THEN {pending} ELSE 0 END),2) AS "1-30 Days",
ROUND(SUM(CASE WHEN julianday(:asof)-julianday(due_date) BETWEEN 31 AND 60 THEN {pending} ELSE 0 END),2) AS
"31-60 Days", ROUND(SUM(CASE WHEN julianday(:asof)-julianday(due_date) BETWEEN 61 AND 90 THEN {pending} ELSE 0
END),2) AS "61-90 Days", ROUND(SUM(CASE WHEN julianday(:asof)-julianday(due_date)>90 THEN {pending} ELSE 0
END),2) AS "Over 90 Days" FROM bills WHERE {pending}>0 GROUP BY party ORDER BY SUM({pending}) DESC, party
