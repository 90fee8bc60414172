-- Directions of higher professional education by OKSO (six-digit codes).
-- Entries of T_CLASSIFIER with CLASSIFIER = 'NAPR_OKSO' (ID_DIC 400001 onward), ordered by KOD;
-- KOD_NAME is the text the grids show for an entry.
SELECT ID_DIC, KOD, NAME, substr(KOD || ' ' || NAME, 1, 255) AS KOD_NAME
FROM T_CLASSIFIER
WHERE CLASSIFIER = 'NAPR_OKSO'
ORDER BY KOD;
