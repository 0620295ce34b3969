-- Every ledger's closing balance under its primary group, in lower case; a ledger straight under Primary
-- (the Profit & Loss A/c) stands for itself.
led AS (SELECT CASE WHEN group_path='' OR LOWER(group_path) LIKE '%primary' THEN name WHEN INSTR(group_path,'
> ')>0 THEN SUBSTR(group_path,1,INSTR(group_path,' > ')-1) ELSE group_path END AS head, closing, opening FROM
ledgers), g AS (SELECT LOWER(head) AS pg, MIN(head) AS head, SUM(closing) AS dr FROM led GROUP BY
LOWER(head)), {opening_stock},

-- The period's figures as the host's Profit & Loss A/c builds them: gp the gross profit, np the net profit
-- (a loss below zero), income positive on the credit side, expenses on the debit side.
f AS (SELECT os, cs, COALESCE((SELECT SUM(dr) FROM g WHERE pg='purchase accounts'),0) AS pur, COALESCE((SELECT
SUM(dr) FROM g WHERE pg='direct expenses'),0) AS dexp, -COALESCE((SELECT SUM(dr) FROM g WHERE pg='sales
accounts'),0) AS sal, -COALESCE((SELECT SUM(dr) FROM g WHERE pg='direct incomes'),0) AS dinc, COALESCE((SELECT
SUM(dr) FROM g WHERE pg='indirect expenses'),0) AS iexp, -COALESCE((SELECT SUM(dr) FROM g WHERE pg='indirect
incomes'),0) AS iinc FROM st), p AS (SELECT *, sal+dinc+cs-os-pur-dexp AS gp,
sal+dinc+cs-os-pur-dexp+iinc-iexp AS np FROM f)
