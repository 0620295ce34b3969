-- The taxable value and each tax of the rows, each part weighted by its share and sign.
ROUND(SUM(sign * taxable * share), 2) AS "Taxable", ROUND(SUM(sign * igst * tshare), 2) AS "IGST",
ROUND(SUM(sign * cgst * tshare), 2) AS "CGST", ROUND(SUM(sign * sgst * tshare), 2) AS "SGST", ROUND(SUM(sign *
cess * tshare), 2) AS "Cess"
