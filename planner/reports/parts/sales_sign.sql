-- How a voucher counts in the sales: a debit note that books to a sales account is raised on a buyer and
-- adds to them; a credit note takes off.
(CASE WHEN base_type='Sales' OR (base_type='Debit Note' AND outward=1) THEN 1 WHEN base_type='Credit Note'
THEN -1 ELSE 0 END)
