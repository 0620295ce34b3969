-- Capital and liabilities against assets as on the period's end: the closing stock among the assets, the
-- period's profit beside the Profit & Loss A/c, a group the host does not predefine on the side of its
-- balance, and any difference in opening balances on the side that needs it.
WITH {profit_figures}, d AS (SELECT (SELECT COALESCE(SUM(opening),0) FROM ledgers)+os AS v FROM st), known(pg,
side, pos) AS (VALUES ('capital account','L',1), ('loans (liability)','L',2), ('current liabilities','L',3),
('branch / divisions','L',4), ('suspense a/c','L',5), ('fixed assets','R',1), ('investments','R',2), ('current
assets','R',3), ('misc. expenses (asset)','R',5), ('purchase accounts','',0), ('direct expenses','',0),
('sales accounts','',0), ('direct incomes','',0), ('indirect expenses','',0), ('indirect incomes','',0)),
lines(sec, side, pos, label, amt) AS (SELECT 1, k.side, k.pos, g.head, CASE k.side WHEN 'L' THEN -g.dr ELSE
g.dr END FROM g JOIN known k ON k.pg=g.pg WHERE k.side<>'' UNION ALL SELECT 1, CASE WHEN g.dr<0 THEN 'L' ELSE
'R' END, 6, g.head, ABS(g.dr) FROM g WHERE g.pg NOT IN (SELECT pg FROM known) AND g.pg<>'profit & loss a/c'
UNION ALL SELECT 1, CASE WHEN g.dr<0 THEN 'L' ELSE 'R' END, 7, g.head, ABS(g.dr) FROM g WHERE g.pg='profit &
loss a/c' UNION ALL SELECT 1, 'L', 8, 'Profit for the Period', MAX(np,0) FROM p UNION ALL SELECT 1, 'R', 8,
'Loss for the Period', MAX(-np,0) FROM p UNION ALL SELECT 1, 'R', 4, 'Closing Stock', cs FROM p UNION ALL
SELECT 1, CASE WHEN v>0 THEN 'L' ELSE 'R' END, 9, 'Diff. in opening balances', ABS(v) FROM d), {two_sided}
