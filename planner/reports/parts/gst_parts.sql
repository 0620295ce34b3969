-- The direction of every GST voucher: a debit note that books to a sales account is raised on a buyer
-- (GSTR-1 reports it beside the credit notes), any other returns goods to a supplier. `dir` is -1 for what
-- takes back an earlier supply: a credit note, or a debit note to a supplier.
flows AS (SELECT g.*, CASE WHEN g.base_type IN ('Sales', 'Credit Note') OR (g.base_type = 'Debit Note' AND
g.outward = 1) THEN 'out' WHEN g.base_type IN ('Purchase', 'Debit Note') THEN 'in' ELSE '' END AS side FROM
gst_vouchers g), directed AS (SELECT f.*, CASE WHEN f.base_type = 'Credit Note' OR (f.side = 'in' AND
f.base_type = 'Debit Note') THEN -1 ELSE 1 END AS dir FROM flows f WHERE f.side <> ''),

-- Every voucher's figures split over the rates charged on its lines, so the parts of a voucher add up to it:
-- the taxable value in proportion to the lines' amounts (share), the tax to their amounts times their rates
-- (tshare). A line's rate is its stock item's; a voucher without stock lines takes its sales or purchase
-- ledgers' rates. A 0% rate is nil rated or exempt.
booked AS (SELECT i.voucher_id, s.gst_rate AS rate, i.amount AS amt FROM inventory_entries i LEFT JOIN
stock_items s ON s.name = i.item UNION ALL SELECT e.voucher_id, l.gst_rate, ABS(e.amount) FROM voucher_entries
e JOIN ledgers l ON l.name = e.ledger WHERE (l.group_path LIKE '%Sales Accounts%' OR l.group_path LIKE
'%Purchase Accounts%') AND e.voucher_id NOT IN (SELECT voucher_id FROM inventory_entries)),

-- Lines whose item or ledger carries no rate (a rate of nought is written as none) share the tax the rated
-- lines leave, at the rate the law has nearest to it: 0.1 % (merchant exports), 0.25 % (rough diamonds), 1.5
-- % (cut diamonds), 3 % (gold), 5, 12, 18 and 28 %, and 40 % since 22 September 2025. `off` marks a voucher
-- whose leftover tax is more than ten paise from that rate. Cess stays apart.
rates(rate) AS (VALUES (0), (0.1), (0.25), (1.5), (3), (5), (12), (18), (28), (40)), known AS (SELECT
voucher_id, SUM(CASE WHEN rate IS NULL THEN amt ELSE 0 END) AS unrated, SUM(COALESCE(amt * rate, 0)) / 100.0
AS taxed FROM booked GROUP BY 1), leftover AS (SELECT d.voucher_id, d.igst + d.cgst + d.sgst -
COALESCE(k.taxed, 0) AS tax, CASE WHEN k.voucher_id IS NULL THEN d.taxable ELSE k.unrated END AS base FROM
directed d LEFT JOIN known k ON k.voucher_id = d.voucher_id), pcts AS (SELECT *, COALESCE(tax * 100.0 /
NULLIF(base, 0), 0) AS pct FROM leftover), nearest AS (SELECT o.*, (SELECT rate FROM rates WHERE ABS(rate -
o.pct) <= (SELECT MIN(ABS(rate - o.pct)) FROM rates) ORDER BY rate LIMIT 1) AS rate FROM pcts o), snap AS
(SELECT voucher_id, rate, ABS(tax - base * rate / 100.0) > 0.1 AS off FROM nearest),

-- `guessed` marks a part at a snapped rate that its tax does not bear out.
lines AS (SELECT b.voucher_id, COALESCE(b.rate, n.rate) AS rate, b.rate IS NULL AND n.off AS guessed,
SUM(b.amt) AS amt FROM booked b JOIN snap n ON n.voucher_id = b.voucher_id GROUP BY 1, 2, 3), whole AS (SELECT
voucher_id, SUM(amt) AS amt, SUM(amt * rate) AS weighted FROM lines GROUP BY 1), parts AS (SELECT
d.voucher_id, d.date, d.base_type, d.side, d.dir, d.gstin, d.place_of_supply, d.total, COALESCE(l.rate,
n.rate) AS rate, COALESCE(l.guessed, n.off) AS guessed, COALESCE(l.amt / NULLIF(w.amt, 0), 1.0) AS share,
COALESCE(l.amt * l.rate / NULLIF(w.weighted, 0), l.amt / NULLIF(w.amt, 0), 1.0) AS tshare, d.taxable, d.igst,
d.cgst, d.sgst, d.cess FROM directed d JOIN snap n ON n.voucher_id = d.voucher_id LEFT JOIN lines l ON
l.voucher_id = d.voucher_id LEFT JOIN whole w ON w.voucher_id = d.voucher_id)
