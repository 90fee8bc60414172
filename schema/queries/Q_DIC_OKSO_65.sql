-- query: Q_DIC_SPEC_OKSO
-- Specialties of higher professional education by OKSO (six-digit codes).
-- Entries with CLASSIFIER = 'SPEC_OKSO' (ID_DIC 500001 onward), ordered by KOD.
SELECT ID_DIC, KOD, NAME, KOD_NAME
FROM Q_DIC_ENTRIES
WHERE CLASSIFIER = 'SPEC_OKSO'
ORDER BY KOD;
