-- Bachelor directions of the federal education standards (codes ending in .62).
-- Entries of T_CLASSIFIER with CLASSIFIER = 'BAK_FGOS' (ID_DIC 100001 onward), ordered by KOD;
-- KOD_NAME is the text the grids show for an entry.
SELECT ID_DIC, KOD, NAME, substr(KOD || ' ' || NAME, 1, 255) AS KOD_NAME
FROM T_CLASSIFIER
WHERE CLASSIFIER = 'BAK_FGOS'
ORDER BY KOD;
