-- The opening stock of the books, valued as the stock items' masters hold it.
st AS (SELECT COALESCE(SUM(opening_value),0) AS os, COALESCE(SUM(closing_value),0) AS cs FROM stock_items)
