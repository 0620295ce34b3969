SELECT party AS "Party", COUNT(*) AS "Bills", ROUND(SUM(dr-cr),2) AS "Sales" FROM voucher_entries WHERE
base_type='Sales' AND ledger=party GROUP BY party ORDER BY SUM(dr-cr) DESC
