-- A ledger's statement over the period. The opening balance is worked back from the closing one as on the
-- period's end, which is what the host exports: the ledger's own opening balance is the one at the start of
-- the books, before any entries of earlier years.
WITH e AS (SELECT rowid AS r, date, voucher_type, voucher_no, voucher_id, narration, dr, cr FROM
voucher_entries WHERE ledger = :name), o AS (SELECT voucher_id, COUNT(DISTINCT ledger) AS n, MIN(ledger) AS
other FROM voucher_entries WHERE ledger <> :name AND voucher_id IN (SELECT voucher_id FROM e) GROUP BY
voucher_id), s AS (SELECT c.closing - COALESCE((SELECT SUM(dr - cr) FROM e), 0) AS opening, c.closing FROM
(SELECT COALESCE((SELECT SUM(closing) FROM ledgers WHERE name = :name), 0) AS closing) c), lines AS (SELECT 0
AS k, :from AS date, '' AS vt, '' AS vn, '' AS id, 0 AS r, 'Opening Balance' AS part, NULL AS dr, NULL AS cr,
s.opening AS bal FROM s UNION ALL SELECT 1, e.date, e.voucher_type, e.voucher_no, e.voucher_id, e.r, CASE WHEN
o.n = 1 THEN o.other ELSE COALESCE(NULLIF(e.narration, ''), '(as per details)') END, e.dr, e.cr, s.opening +
SUM(e.dr - e.cr) OVER (ORDER BY e.date, CAST(e.voucher_id AS INTEGER), e.voucher_id, e.r) FROM e CROSS JOIN s
LEFT JOIN o ON o.voucher_id = e.voucher_id UNION ALL SELECT 2, :to, '', '', '', 0, 'Closing Balance', NULL,
NULL, s.closing FROM s) SELECT date AS "Date", vt AS "Vch Type", vn AS "Vch No", part AS "Particulars",
NULLIF(ROUND(dr, 2), 0) AS "Debit", NULLIF(ROUND(cr, 2), 0) AS "Credit", ROUND(bal, 2) AS "Balance" FROM lines ORDER BY
k, date, CAST(id AS INTEGER), id, r
