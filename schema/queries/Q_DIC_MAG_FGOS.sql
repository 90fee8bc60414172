-- Master directions of the federal education standards (codes ending in .68).
-- Entries with CLASSIFIER = 'MAG_FGOS' (ID_DIC 300001 onward), ordered by KOD.
SELECT ID_DIC, KOD, NAME, KOD_NAME
FROM Q_DIC_ENTRIES
WHERE CLASSIFIER = 'MAG_FGOS'
ORDER BY KOD;
