SELECT party AS "Party", COUNT(*) AS "Bills", ROUND(SUM(cr-dr),2) AS "Purchase" FROM voucher_entries WHERE
base_type='Purchase' AND ledger=party GROUP BY party ORDER BY SUM(cr-dr) DESC
