(CASE WHEN base_type='Sales' OR (base_type='Debit Note' AND outward=1) THEN 1 WHEN base_type='Credit Note'
THEN -1 ELSE 0 END)
