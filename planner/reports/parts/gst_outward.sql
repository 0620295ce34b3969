-- Sales to unregistered buyers out of the state go to B2CL when the invoice value is more than the limit in
-- force on the invoice date: 2.5 lakh from the start of GST (rule 59(4) of the CGST Rules, 2017), 1 lakh
-- from 1 August 2024 (Notification No. 12/2024-Central Tax of 10 July 2024, which amended that rule).
limits(start, amount) AS (VALUES ('2017-07-01', 250000), ('2024-08-01', 100000)), {gst_parts},

-- Outward parts with their GSTR-1 section; an unregistered buyer's invoice with no known place of supply is
-- never taken for an intra-state one, and stays in B2CS under its own row. Notes show as they are, except in
-- the nil rated row, which they add to or take from. An invoice is inter-state when its place of supply is
-- another state than the company's; a company whose state did not come from Tally leaves it to the tax
-- heads: integrated tax means inter-state.
outward AS (SELECT p.*, CASE WHEN p.rate = 0 THEN 'Nil rated / exempt' WHEN p.base_type IN ('Credit Note',
'Debit Note') THEN CASE WHEN p.gstin <> '' THEN 'CDNR' ELSE 'CDNUR' END WHEN p.gstin <> '' THEN 'B2B' WHEN
CASE WHEN p.place_of_supply = '' THEN 0 WHEN COALESCE(:cmpstate, '') <> '' THEN LOWER(TRIM(p.place_of_supply))
<> LOWER(TRIM(:cmpstate)) ELSE p.igst > 0 END AND p.total > (SELECT amount FROM limits WHERE start <= p.date
ORDER BY start DESC LIMIT 1) THEN 'B2CL' ELSE 'B2CS' END AS section, CASE WHEN p.rate = 0 THEN p.dir ELSE 1
END AS sign FROM parts p WHERE p.side = 'out')
