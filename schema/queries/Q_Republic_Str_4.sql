-- States of the near abroad (CIS, Baltic states, Georgia, Abkhazia, South Ossetia) for row 4 of section 2.10.
-- Entries of T_CLASSIFIER with CLASSIFIER = 'OKSM_NEAR' (ID_DIC 600000 + OKSM code), ordered by NAME;
-- KOD_NAME is the text the grids show for an entry.
SELECT ID_DIC, KOD, NAME, substr(KOD || ' ' || NAME, 1, 255) AS KOD_NAME
FROM T_CLASSIFIER
WHERE CLASSIFIER = 'OKSM_NEAR'
ORDER BY NAME;
