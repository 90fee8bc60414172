-- Directions of higher professional education by OKSO (six-digit codes).
-- Entries with CLASSIFIER = 'NAPR_OKSO' (ID_DIC 400001 onward), ordered by KOD.
SELECT ID_DIC, KOD, NAME, KOD_NAME
FROM Q_DIC_ENTRIES
WHERE CLASSIFIER = 'NAPR_OKSO'
ORDER BY KOD;
