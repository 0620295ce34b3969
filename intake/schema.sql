CREATE TABLE groups(name TEXT, parent TEXT, group_path TEXT, closing REAL, closing_dr REAL, closing_cr REAL);
CREATE TABLE ledgers(name TEXT, parent TEXT, group_path TEXT, opening REAL, closing REAL, closing_dr REAL, closing_cr REAL, gstin TEXT, state TEXT, duty_head TEXT, hsn TEXT, gst_rate REAL);
CREATE TABLE stock_items(name TEXT, parent TEXT, unit TEXT, closing_qty REAL, closing_rate REAL, closing_value REAL, opening_value REAL, hsn TEXT, gst_rate REAL);
CREATE TABLE voucher_entries(date TEXT, voucher_type TEXT, voucher_no TEXT, party TEXT, ledger TEXT, amount REAL, dr REAL, cr REAL, narration TEXT, voucher_id TEXT, base_type TEXT, gstin TEXT, place_of_supply TEXT, narration_repeats INTEGER);
CREATE TABLE inventory_entries(date TEXT, voucher_type TEXT, voucher_no TEXT, party TEXT, item TEXT, qty REAL, rate REAL, amount REAL, voucher_id TEXT, base_type TEXT, gstin TEXT);
CREATE TABLE bills(party TEXT, bill_ref TEXT, bill_date TEXT, due_date TEXT, pending REAL, pending_dr REAL, pending_cr REAL);
CREATE INDEX ix_led ON ledgers(name);
CREATE TABLE gst_raw(voucher_id TEXT, date TEXT, base_type TEXT, voucher_type TEXT, voucher_no TEXT, party TEXT, vgstin TEXT, total REAL, cgst REAL, sgst REAL, igst REAL, cess REAL, led_taxable REAL, pos TEXT, sales REAL);
CREATE VIEW gst_vouchers AS
SELECT r.voucher_id AS voucher_id,
       r.date AS date,
       r.base_type AS base_type,
       r.voucher_type AS voucher_type,
       r.voucher_no AS voucher_no,
       r.party AS party,
       COALESCE(NULLIF(r.vgstin, ''), NULLIF(p.gstin, ''), '') AS gstin,
       CASE WHEN r.led_taxable > 0 THEN r.led_taxable
            ELSE MAX(r.total - r.cgst - r.sgst - r.igst - r.cess, 0.0) END AS taxable,
       r.cgst AS cgst,
       r.sgst AS sgst,
       r.igst AS igst,
       r.cess AS cess,
       r.cgst + r.sgst + r.igst + r.cess AS tax,
       r.total AS total,
       COALESCE(NULLIF(r.pos, ''), NULLIF(p.state, ''), '') AS place_of_supply,
       r.sales AS outward
FROM gst_raw r
LEFT JOIN ledgers p ON p.name = r.party;
