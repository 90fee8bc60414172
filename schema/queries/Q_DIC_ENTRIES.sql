-- Every classifier entry with the list it belongs to and KOD_NAME, the text
-- the grids, the protocol and the print show for it ("code name", at most 255
-- characters). The classifier lists and the protocol read it, so that the
-- text is made in one place.
SELECT ID_DIC, CLASSIFIER, KOD, NAME, substr(KOD || ' ' || NAME, 1, 255) AS KOD_NAME
FROM T_CLASSIFIER;
