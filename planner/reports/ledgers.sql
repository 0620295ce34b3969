-- The host's trial balance lists the opening stock, never the closing stock, whose value is already in the
-- purchases (help.tallysolutions.com/article/te9rel64/Advanced_Features/Advanced_Inventory_Features/Closing_
-- stock_trial_balance.htm). Opening balances that do not tally with it show on their own row, as in the
-- host; every voucher balances, so their sum is the same whatever date the ledgers' opening balances are
-- read at.
WITH {opening_stock}, d AS (SELECT (SELECT COALESCE(SUM(opening),0) FROM ledgers)+os AS v FROM st), tb AS
(SELECT 0 AS k, group_path AS p, name AS l, parent AS g, closing_dr AS dr, closing_cr AS cr FROM ledgers WHERE
closing<>0 UNION ALL SELECT 0, 'Current Assets > Stock-in-Hand', 'Opening Stock', 'Stock-in-Hand', os, 0 FROM
st WHERE ROUND(os,2)<>0 UNION ALL SELECT 1, '', 'Diff. in opening balances', '', MAX(-v,0), MAX(v,0) FROM d
WHERE ROUND(v,2)<>0) SELECT l AS "Ledger", g AS "Group", ROUND(dr,2) AS "Debit", ROUND(cr,2) AS "Credit" FROM
tb ORDER BY k, p, l
