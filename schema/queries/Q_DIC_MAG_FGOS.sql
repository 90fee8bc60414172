-- Master directions of the federal education standards (codes ending in .68).
-- Entries of T_CLASSIFIER with CLASSIFIER = 'MAG_FGOS' (ID_DIC 300001 onward), ordered by KOD;
-- KOD_NAME is the text the grids show for an entry.
SELECT ID_DIC, KOD, NAME, substr(KOD || ' ' || NAME, 1, 255) AS KOD_NAME
FROM T_CLASSIFIER
WHERE CLASSIFIER = 'MAG_FGOS'
ORDER BY KOD;
