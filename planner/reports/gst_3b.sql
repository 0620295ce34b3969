-- GSTR-3B by month. The set-off runs from the first month the data holds, which is the start of the
-- financial year (or of the books) when the plan fetched from there, so a later period starts with the
-- credit carried in; only the months from :shown_from are shown. The set-off rows spend the same tax twice
-- over; each month's block is read on its own.
WITH RECURSIVE {gst_outward},

-- Tax under reverse charge is booked by a journal that credits the tax as owed and debits the same amount to
-- input tax ledgers as credit (the host's "increase of tax liability and input tax credit" adjustment). The
-- tax is paid in cash, never from credit (section 49(4) with section 2(82) of the CGST Act), and its credit
-- is eligible in the same month (table 4(A)(3)). The purchase itself carries no tax, so its taxable value is
-- not known here.
selfassessed AS (SELECT e.voucher_id FROM voucher_entries e JOIN ledgers l ON l.name = e.ledger WHERE
l.duty_head <> '' AND e.base_type NOT IN ('Sales', 'Purchase', 'Credit Note', 'Debit Note') GROUP BY
e.voucher_id HAVING SUM(CASE WHEN LOWER(l.name) LIKE '%input%' THEN e.dr ELSE 0 END) > 0 AND ABS(SUM(e.dr -
e.cr)) < 0.005), rcm AS (SELECT strftime('%Y-%m', e.date) AS month, SUM(CASE l.duty_head WHEN 'Integrated Tax'
THEN e.cr ELSE 0 END) AS ri, SUM(CASE l.duty_head WHEN 'Central Tax' THEN e.cr ELSE 0 END) AS rc, SUM(CASE
l.duty_head WHEN 'State Tax' THEN e.cr ELSE 0 END) AS rs, SUM(CASE l.duty_head WHEN 'Cess' THEN e.cr ELSE 0
END) AS re FROM voucher_entries e JOIN ledgers l ON l.name = e.ledger WHERE e.voucher_id IN (SELECT voucher_id
FROM selfassessed) GROUP BY 1), supplies AS (SELECT strftime('%Y-%m', date) AS month, SUM(CASE WHEN section <>
'Nil rated / exempt' THEN dir * taxable * share ELSE 0 END) AS taxed, SUM(CASE WHEN section = 'Nil rated /
exempt' THEN sign * taxable * share ELSE 0 END) AS nil FROM outward GROUP BY 1),

-- A month's net tax of one head: sales and debit notes to buyers less returns, against purchases less
-- returns to suppliers. A net negative output becomes credit and a net negative credit becomes tax, so
-- neither side goes below nought.
heads AS (SELECT strftime('%Y-%m', date) AS month, MAX(SUM(CASE side WHEN 'out' THEN dir * igst ELSE 0 END),
0) + MAX(-SUM(CASE side WHEN 'in' THEN dir * igst ELSE 0 END), 0) AS oi, MAX(SUM(CASE side WHEN 'in' THEN dir
* igst ELSE 0 END), 0) + MAX(-SUM(CASE side WHEN 'out' THEN dir * igst ELSE 0 END), 0) AS ii, MAX(SUM(CASE
side WHEN 'out' THEN dir * cgst ELSE 0 END), 0) + MAX(-SUM(CASE side WHEN 'in' THEN dir * cgst ELSE 0 END), 0)
AS oc, MAX(SUM(CASE side WHEN 'in' THEN dir * cgst ELSE 0 END), 0) + MAX(-SUM(CASE side WHEN 'out' THEN dir *
cgst ELSE 0 END), 0) AS ic, MAX(SUM(CASE side WHEN 'out' THEN dir * sgst ELSE 0 END), 0) + MAX(-SUM(CASE side
WHEN 'in' THEN dir * sgst ELSE 0 END), 0) AS os, MAX(SUM(CASE side WHEN 'in' THEN dir * sgst ELSE 0 END), 0) +
MAX(-SUM(CASE side WHEN 'out' THEN dir * sgst ELSE 0 END), 0) AS is_, MAX(SUM(CASE side WHEN 'out' THEN dir *
cess ELSE 0 END), 0) + MAX(-SUM(CASE side WHEN 'in' THEN dir * cess ELSE 0 END), 0) AS oe, MAX(SUM(CASE side
WHEN 'in' THEN dir * cess ELSE 0 END), 0) + MAX(-SUM(CASE side WHEN 'out' THEN dir * cess ELSE 0 END), 0) AS
ie FROM directed GROUP BY 1), months AS (SELECT ROW_NUMBER() OVER (ORDER BY h.month) AS n, h.month, h.oi, h.ii
+ COALESCE(r.ri, 0) AS ii, h.oc, h.ic + COALESCE(r.rc, 0) AS ic, h.os, h.is_ + COALESCE(r.rs, 0) AS is_, h.oe,
h.ie + COALESCE(r.re, 0) AS ie FROM heads h LEFT JOIN rcm r ON r.month = h.month),

-- Credit is used in the order of section 49(5) of the CGST Act with rule 88A of the CGST Rules: integrated
-- tax credit first against integrated tax, then central, then state tax; central tax credit against central
-- then integrated tax; state tax credit against state then integrated tax; central and state credit never
-- cross. Cess credit pays cess only. What is left is carried to the next month. Columns: b* credit brought
-- forward, i* this month's credit, o* this month's tax; each use is the MIN of the credit left and the tax
-- still due, written out in full.
s(n, month, oi, ii, oc, ic, os, is_, oe, ie, bi, bc, bs, be) AS (SELECT n, month, oi, ii, oc, ic, os, is_, oe,
ie, 0.0, 0.0, 0.0, 0.0 FROM months WHERE n = 1 UNION ALL SELECT m.n, m.month, m.oi, m.ii, m.oc, m.ic, m.os,
m.is_, m.oe, m.ie, ((((s.bi + s.ii) - MIN((s.bi + s.ii), s.oi)) - MIN(((s.bi + s.ii) - MIN((s.bi + s.ii),
s.oi)), s.oc)) - MIN((((s.bi + s.ii) - MIN((s.bi + s.ii), s.oi)) - MIN(((s.bi + s.ii) - MIN((s.bi + s.ii),
s.oi)), s.oc)), s.os)), (((s.bc + s.ic) - MIN((s.bc + s.ic), (s.oc - MIN(((s.bi + s.ii) - MIN((s.bi + s.ii),
s.oi)), s.oc)))) - MIN(((s.bc + s.ic) - MIN((s.bc + s.ic), (s.oc - MIN(((s.bi + s.ii) - MIN((s.bi + s.ii),
s.oi)), s.oc)))), (s.oi - MIN((s.bi + s.ii), s.oi)))), (((s.bs + s.is_) - MIN((s.bs + s.is_), (s.os -
MIN((((s.bi + s.ii) - MIN((s.bi + s.ii), s.oi)) - MIN(((s.bi + s.ii) - MIN((s.bi + s.ii), s.oi)), s.oc)),
s.os)))) - MIN(((s.bs + s.is_) - MIN((s.bs + s.is_), (s.os - MIN((((s.bi + s.ii) - MIN((s.bi + s.ii), s.oi)) -
MIN(((s.bi + s.ii) - MIN((s.bi + s.ii), s.oi)), s.oc)), s.os)))), ((s.oi - MIN((s.bi + s.ii), s.oi)) -
MIN(((s.bc + s.ic) - MIN((s.bc + s.ic), (s.oc - MIN(((s.bi + s.ii) - MIN((s.bi + s.ii), s.oi)), s.oc)))),
(s.oi - MIN((s.bi + s.ii), s.oi)))))), ((s.be + s.ie) - MIN((s.be + s.ie), s.oe)) FROM s JOIN months m ON m.n
= s.n + 1), f AS (SELECT s.*, COALESCE(p.taxed, 0) AS taxed, COALESCE(p.nil, 0) AS nil, COALESCE(r.ri, 0) AS
ri, COALESCE(r.rc, 0) AS rc, COALESCE(r.rs, 0) AS rs, COALESCE(r.re, 0) AS re FROM s LEFT JOIN supplies p ON
p.month = s.month LEFT JOIN rcm r ON r.month = s.month), r AS (SELECT month, 1 AS k, '3.1(a) Outward taxable
supplies' AS item, taxed AS taxable, oi AS igst, oc AS cgst, os AS sgst, oe AS cess FROM f UNION ALL SELECT
month, 2 AS k, '3.1(c) Nil rated and exempt' AS item, nil AS taxable, 0 AS igst, 0 AS cgst, 0 AS sgst, 0 AS
cess FROM f UNION ALL SELECT month, 3 AS k, '3.1(d) Inward supplies under reverse charge' AS item, 0 AS
taxable, ri AS igst, rc AS cgst, rs AS sgst, re AS cess FROM f UNION ALL SELECT month, 4 AS k, '4 Eligible
ITC' AS item, 0 AS taxable, ii AS igst, ic AS cgst, is_ AS sgst, ie AS cess FROM f UNION ALL SELECT month, 5
AS k, 'Credit brought forward' AS item, 0 AS taxable, bi AS igst, bc AS cgst, bs AS sgst, be AS cess FROM f
UNION ALL SELECT month, 6 AS k, 'Paid from IGST credit' AS item, 0 AS taxable, MIN((bi + ii), oi) AS igst,
MIN(((bi + ii) - MIN((bi + ii), oi)), oc) AS cgst, MIN((((bi + ii) - MIN((bi + ii), oi)) - MIN(((bi + ii) -
MIN((bi + ii), oi)), oc)), os) AS sgst, 0 AS cess FROM f UNION ALL SELECT month, 7 AS k, 'Paid from CGST
credit' AS item, 0 AS taxable, MIN(((bc + ic) - MIN((bc + ic), (oc - MIN(((bi + ii) - MIN((bi + ii), oi)),
oc)))), (oi - MIN((bi + ii), oi))) AS igst, MIN((bc + ic), (oc - MIN(((bi + ii) - MIN((bi + ii), oi)), oc)))
AS cgst, 0 AS sgst, 0 AS cess FROM f UNION ALL SELECT month, 8 AS k, 'Paid from SGST credit' AS item, 0 AS
taxable, MIN(((bs + is_) - MIN((bs + is_), (os - MIN((((bi + ii) - MIN((bi + ii), oi)) - MIN(((bi + ii) -
MIN((bi + ii), oi)), oc)), os)))), ((oi - MIN((bi + ii), oi)) - MIN(((bc + ic) - MIN((bc + ic), (oc - MIN(((bi
+ ii) - MIN((bi + ii), oi)), oc)))), (oi - MIN((bi + ii), oi))))) AS igst, 0 AS cgst, MIN((bs + is_), (os -
MIN((((bi + ii) - MIN((bi + ii), oi)) - MIN(((bi + ii) - MIN((bi + ii), oi)), oc)), os))) AS sgst, 0 AS cess
FROM f UNION ALL SELECT month, 9 AS k, 'Paid from Cess credit' AS item, 0 AS taxable, 0 AS igst, 0 AS cgst, 0
AS sgst, MIN((be + ie), oe) AS cess FROM f UNION ALL SELECT month, 10 AS k, 'Tax payable in cash' AS item, 0
AS taxable, ((((oi - MIN((bi + ii), oi)) - MIN(((bc + ic) - MIN((bc + ic), (oc - MIN(((bi + ii) - MIN((bi +
ii), oi)), oc)))), (oi - MIN((bi + ii), oi)))) - MIN(((bs + is_) - MIN((bs + is_), (os - MIN((((bi + ii) -
MIN((bi + ii), oi)) - MIN(((bi + ii) - MIN((bi + ii), oi)), oc)), os)))), ((oi - MIN((bi + ii), oi)) -
MIN(((bc + ic) - MIN((bc + ic), (oc - MIN(((bi + ii) - MIN((bi + ii), oi)), oc)))), (oi - MIN((bi + ii),
oi)))))) + ri) AS igst, (((oc - MIN(((bi + ii) - MIN((bi + ii), oi)), oc)) - MIN((bc + ic), (oc - MIN(((bi +
ii) - MIN((bi + ii), oi)), oc)))) + rc) AS cgst, (((os - MIN((((bi + ii) - MIN((bi + ii), oi)) - MIN(((bi +
ii) - MIN((bi + ii), oi)), oc)), os)) - MIN((bs + is_), (os - MIN((((bi + ii) - MIN((bi + ii), oi)) - MIN(((bi
+ ii) - MIN((bi + ii), oi)), oc)), os)))) + rs) AS sgst, ((oe - MIN((be + ie), oe)) + re) AS cess FROM f UNION
ALL SELECT month, 11 AS k, 'Credit carried forward' AS item, 0 AS taxable, ((((bi + ii) - MIN((bi + ii), oi))
- MIN(((bi + ii) - MIN((bi + ii), oi)), oc)) - MIN((((bi + ii) - MIN((bi + ii), oi)) - MIN(((bi + ii) -
MIN((bi + ii), oi)), oc)), os)) AS igst, (((bc + ic) - MIN((bc + ic), (oc - MIN(((bi + ii) - MIN((bi + ii),
oi)), oc)))) - MIN(((bc + ic) - MIN((bc + ic), (oc - MIN(((bi + ii) - MIN((bi + ii), oi)), oc)))), (oi -
MIN((bi + ii), oi)))) AS cgst, (((bs + is_) - MIN((bs + is_), (os - MIN((((bi + ii) - MIN((bi + ii), oi)) -
MIN(((bi + ii) - MIN((bi + ii), oi)), oc)), os)))) - MIN(((bs + is_) - MIN((bs + is_), (os - MIN((((bi + ii) -
MIN((bi + ii), oi)) - MIN(((bi + ii) - MIN((bi + ii), oi)), oc)), os)))), ((oi - MIN((bi + ii), oi)) -
MIN(((bc + ic) - MIN((bc + ic), (oc - MIN(((bi + ii) - MIN((bi + ii), oi)), oc)))), (oi - MIN((bi + ii),
oi)))))) AS sgst, ((be + ie) - MIN((be + ie), oe)) AS cess FROM f) SELECT month AS "Month", item AS "Item",
ROUND(taxable, 2) AS "Taxable", ROUND(igst, 2) AS "IGST", ROUND(cgst, 2) AS "CGST", ROUND(sgst, 2) AS "SGST",
ROUND(cess, 2) AS "Cess" FROM r WHERE month >= SUBSTR(COALESCE(:shown_from, ''), 1, 7) ORDER BY month, k
