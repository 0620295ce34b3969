-- A rate as the return writes it: 18%, 0.25%.
CASE WHEN rate = CAST(rate AS INTEGER) THEN CAST(rate AS INTEGER) ELSE rate END || '%'
