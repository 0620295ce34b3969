limits(start, amount) AS (VALUES ('2017-07-01', 250000), ('2024-08-01', 100000)), {gst_parts}, outward AS
(SELECT p.*, CASE WHEN p.rate = 0 THEN 'Nil rated / exempt' WHEN p.base_type IN ('Credit Note', 'Debit Note')
THEN CASE WHEN p.gstin <> '' THEN 'CDNR' ELSE 'CDNUR' END WHEN p.gstin <> '' THEN 'B2B' WHEN CASE WHEN
p.place_of_supply = '' THEN 0 WHEN COALESCE(:cmpstate, '') <> '' THEN LOWER(TRIM(p.place_of_supply)) <>
LOWER(TRIM(:cmpstate)) ELSE p.igst > 0 END AND p.total > (SELECT amount FROM limits WHERE start <= p.date
ORDER BY start DESC LIMIT 1) THEN 'B2CL' ELSE 'B2CS' END AS section, CASE WHEN p.rate = 0 THEN p.dir ELSE 1
END AS sign FROM parts p WHERE p.side = 'out')
