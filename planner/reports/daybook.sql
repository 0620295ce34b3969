-- The snapshot tells which narrations repeat their voucher's entry before; only the entries shown are
-- sorted whole, the rest by their keys alone.
WITH shown AS (SELECT rowid AS entry FROM voucher_entries
ORDER BY date, CAST(voucher_id AS INTEGER), voucher_id, rowid LIMIT :max_rows)
SELECT date AS "Date", voucher_type AS "Type", voucher_no AS "No", ledger AS "Ledger", ROUND(dr,2) AS "Debit",
ROUND(cr,2) AS "Credit", CASE WHEN narration_repeats THEN '' ELSE narration END AS "Narration"
FROM shown JOIN voucher_entries e ON e.rowid = shown.entry
ORDER BY date, CAST(voucher_id AS INTEGER), voucher_id, e.rowid
