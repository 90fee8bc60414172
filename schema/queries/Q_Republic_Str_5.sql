-- All other foreign states (OKSM, Russia excluded) for row 5 of section 2.10.
-- Entries with CLASSIFIER = 'OKSM_FAR' (ID_DIC 700000 + OKSM code), ordered by NAME.
SELECT ID_DIC, KOD, NAME, KOD_NAME
FROM Q_DIC_ENTRIES
WHERE CLASSIFIER = 'OKSM_FAR'
ORDER BY NAME;
