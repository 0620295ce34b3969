-- The expenses of a named period from its own entries: a ledger's closing balance runs from the start of the
-- financial year.
SELECT v.ledger AS "Ledger", l.parent AS "Group", ROUND(SUM(v.amount),2) AS "Amount" FROM voucher_entries v
JOIN ledgers l ON l.name = v.ledger WHERE l.group_path LIKE '%Expenses%' GROUP BY v.ledger, l.parent HAVING
ROUND(SUM(v.amount),2)<>0 ORDER BY SUM(v.amount) DESC
