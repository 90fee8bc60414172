-- Bachelor directions (FGOS) admissible in a dependent row (row 2 of sections 2.1.1 and 2.1.2).
-- Parameters: institution, form, form of study, section, parent row (integers
-- or their decimal text). Returns the entries of the list 'BAK_FGOS' that the
-- institution already holds as classifier rows of the parent row for that
-- form, form of study and section: a part of a row can only be given for the
-- entries the row itself has. Same columns and order as the base list.
SELECT c.ID_DIC AS ID_DIC, c.KOD AS KOD, c.NAME AS NAME, c.KOD_NAME AS KOD_NAME
FROM Q_DIC_ENTRIES AS c
WHERE c.CLASSIFIER = 'BAK_FGOS'
  AND c.ID_DIC IN (SELECT d.DIC_VAL
                   FROM T_DATA AS d
                   WHERE d.ID = CAST(:ID AS INTEGER)
                     AND d.ID_FORM = CAST(:ID_FORM AS INTEGER)
                     AND d.ID_VO = CAST(:ID_VO AS INTEGER)
                     AND d.ID_SECTION = CAST(:ID_SECTION AS INTEGER)
                     AND d.ID_ROW = CAST(:ID_ROW AS INTEGER)
                     AND d.DIC_VAL <> 0)
ORDER BY c.KOD;
