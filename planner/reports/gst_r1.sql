-- GSTR-1 by section. Credit notes show their figures as they are, beside the invoices, so the sections do
-- not add up.
WITH {gst_outward} SELECT section AS "Section", CASE WHEN section IN ('B2B', 'CDNR') THEN gstin WHEN section =
'Nil rated / exempt' THEN '' ELSE COALESCE(NULLIF(place_of_supply, ''), '(place of supply unknown)') END AS
"GSTIN / Place of Supply", CASE WHEN section IN ('CDNR', 'CDNUR') THEN base_type ELSE '' END AS "Note Type",
CASE WHEN section IN ('B2CL', 'B2CS', 'CDNUR') THEN {gst_rate_text} ELSE '' END AS "Rate", COUNT(DISTINCT
voucher_id) AS "Invoices", {gst_sums} FROM outward GROUP BY 1, 2, 3, 4 ORDER BY CASE section WHEN 'B2B' THEN 1
WHEN 'B2CL' THEN 2 WHEN 'B2CS' THEN 3 WHEN 'CDNR' THEN 4 WHEN 'CDNUR' THEN 5 ELSE 6 END, 2, 3, MIN(rate)
