-- How a voucher counts in the purchases: a debit note that does not book to a sales account returns goods to
-- a supplier.
(CASE WHEN base_type='Purchase' THEN 1 WHEN base_type='Debit Note' AND outward=0 THEN -1 ELSE 0 END)
