SELECT name AS "Item", parent AS "Group", ROUND(closing_qty,2) AS "Qty", unit AS "Unit", ROUND(closing_rate,2)
AS "Rate", ROUND(closing_value,2) AS "Value" FROM stock_items WHERE closing_qty<>0 OR closing_value<>0 ORDER
BY closing_value DESC
