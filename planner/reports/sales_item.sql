SELECT item AS "Item", ROUND(SUM(qty),2) AS "Qty", ROUND(SUM(amount)/NULLIF(SUM(qty),0),2) AS "Avg Rate",
ROUND(SUM(amount),2) AS "Amount" FROM inventory_entries WHERE base_type='Sales' GROUP BY item ORDER BY
SUM(amount) DESC
