-- Only the rows shown are sorted and compared with the entry before: that entry is among them, as
-- a voucher's entries share its date.
WITH shown AS (SELECT rowid AS r, date, voucher_type, voucher_no, ledger, dr, cr, narration, voucher_id
FROM voucher_entries ORDER BY date, CAST(voucher_id AS INTEGER), voucher_id, rowid LIMIT :max_rows)
SELECT date AS "Date", voucher_type AS "Type", voucher_no AS "No", ledger AS "Ledger", ROUND(dr,2) AS "Debit",
ROUND(cr,2) AS "Credit", CASE WHEN narration = LAG(narration) OVER (PARTITION BY voucher_id ORDER BY r)
THEN '' ELSE narration END AS "Narration" FROM shown ORDER BY date, CAST(voucher_id AS INTEGER), voucher_id, r
