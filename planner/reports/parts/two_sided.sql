-- A statement in two columns of sides, as the host lays out its final accounts. `lines` holds (sec, side 'L'
-- or 'R', pos, label, amt); each section closes with the sums of its two sides, the last one marked Total; a
-- line of zero is left out.
n AS (SELECT sec, side, label, amt, ROW_NUMBER() OVER (PARTITION BY sec, side ORDER BY pos) AS rn FROM lines
WHERE ROUND(amt,2)<>0), t AS (SELECT sec, MAX(rn)+1 AS rn, SUM(CASE side WHEN 'L' THEN amt ELSE 0 END) AS l,
SUM(CASE side WHEN 'R' THEN amt ELSE 0 END) AS r FROM n GROUP BY sec), a AS (SELECT sec, side, label, amt, rn
FROM n UNION ALL SELECT sec, 'L', CASE WHEN sec=(SELECT MAX(sec) FROM t) THEN 'Total' ELSE '' END, l, rn FROM
t UNION ALL SELECT sec, 'R', CASE WHEN sec=(SELECT MAX(sec) FROM t) THEN 'Total' ELSE '' END, r, rn FROM t), k
AS (SELECT DISTINCT sec, rn FROM a) SELECT l.label AS "{left}", ROUND(l.amt,2) AS "{left_amount}", r.label AS
"{right}", ROUND(r.amt,2) AS "{right_amount}" FROM k LEFT JOIN a l ON l.sec=k.sec AND l.rn=k.rn AND l.side='L'
LEFT JOIN a r ON r.sec=k.sec AND r.rn=k.rn AND r.side='R' ORDER BY k.sec, k.rn
