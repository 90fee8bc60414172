-- Bachelor directions of the federal education standards (codes ending in .62).
-- Entries with CLASSIFIER = 'BAK_FGOS' (ID_DIC 100001 onward), ordered by KOD.
SELECT ID_DIC, KOD, NAME, KOD_NAME
FROM Q_DIC_ENTRIES
WHERE CLASSIFIER = 'BAK_FGOS'
ORDER BY KOD;
