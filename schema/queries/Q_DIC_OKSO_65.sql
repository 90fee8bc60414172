-- query: Q_DIC_SPEC_OKSO
-- Specialties of higher professional education by OKSO (six-digit codes).
-- Entries of T_CLASSIFIER with CLASSIFIER = 'SPEC_OKSO' (ID_DIC 500001 onward), ordered by KOD;
-- KOD_NAME is the text the grids show for an entry.
SELECT ID_DIC, KOD, NAME, substr(KOD || ' ' || NAME, 1, 255) AS KOD_NAME
FROM T_CLASSIFIER
WHERE CLASSIFIER = 'SPEC_OKSO'
ORDER BY KOD;
