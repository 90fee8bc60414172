-- All other foreign states (OKSM, Russia excluded) for row 5 of section 2.10.
-- Entries of T_CLASSIFIER with CLASSIFIER = 'OKSM_FAR' (ID_DIC 700000 + OKSM code), ordered by NAME;
-- KOD_NAME is the text the grids show for an entry.
SELECT ID_DIC, KOD, NAME, substr(KOD || ' ' || NAME, 1, 255) AS KOD_NAME
FROM T_CLASSIFIER
WHERE CLASSIFIER = 'OKSM_FAR'
ORDER BY NAME;
