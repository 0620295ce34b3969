-- Trading account above, profit and loss below, each side's groups in the host's order.
WITH {profit_figures}, lines(sec, side, pos, label, amt) AS (SELECT 1,'L',1,'Opening Stock',os FROM p UNION
ALL SELECT 1,'L',2,'Purchase Accounts',pur FROM p UNION ALL SELECT 1,'L',3,'Direct Expenses',dexp FROM p UNION
ALL SELECT 1,'L',4,'Gross Profit c/o',MAX(gp,0) FROM p UNION ALL SELECT 1,'R',1,'Sales Accounts',sal FROM p
UNION ALL SELECT 1,'R',2,'Direct Incomes',dinc FROM p UNION ALL SELECT 1,'R',3,'Closing Stock',cs FROM p UNION
ALL SELECT 1,'R',4,'Gross Loss c/o',MAX(-gp,0) FROM p UNION ALL SELECT 2,'L',1,'Gross Loss b/f',MAX(-gp,0)
FROM p UNION ALL SELECT 2,'L',2,'Indirect Expenses',iexp FROM p UNION ALL SELECT 2,'L',3,'Net
Profit',MAX(np,0) FROM p UNION ALL SELECT 2,'R',1,'Gross Profit b/f',MAX(gp,0) FROM p UNION ALL SELECT
2,'R',2,'Indirect Incomes',iinc FROM p UNION ALL SELECT 2,'R',3,'Net Loss',MAX(-np,0) FROM p), {two_sided}
