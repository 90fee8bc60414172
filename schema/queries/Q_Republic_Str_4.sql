-- States of the near abroad (CIS, Baltic states, Georgia, Abkhazia, South Ossetia) for row 4 of section 2.10.
-- Entries with CLASSIFIER = 'OKSM_NEAR' (ID_DIC 600000 + OKSM code), ordered by NAME.
SELECT ID_DIC, KOD, NAME, KOD_NAME
FROM Q_DIC_ENTRIES
WHERE CLASSIFIER = 'OKSM_NEAR'
ORDER BY NAME;
