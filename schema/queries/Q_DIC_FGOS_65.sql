-- query: Q_DIC_SPEC_FGOS
-- Specialist programmes of the federal education standards (codes ending in .65).
-- Entries with CLASSIFIER = 'SPEC_FGOS' (ID_DIC 200001 onward), ordered by KOD.
SELECT ID_DIC, KOD, NAME, KOD_NAME
FROM Q_DIC_ENTRIES
WHERE CLASSIFIER = 'SPEC_FGOS'
ORDER BY KOD;
