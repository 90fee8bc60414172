-- query: Q_DIC_SPEC_FGOS
-- Specialist programmes of the federal education standards (codes ending in .65).
-- Entries of T_CLASSIFIER with CLASSIFIER = 'SPEC_FGOS' (ID_DIC 200001 onward), ordered by KOD;
-- KOD_NAME is the text the grids show for an entry.
SELECT ID_DIC, KOD, NAME, substr(KOD || ' ' || NAME, 1, 255) AS KOD_NAME
FROM T_CLASSIFIER
WHERE CLASSIFIER = 'SPEC_FGOS'
ORDER BY KOD;
