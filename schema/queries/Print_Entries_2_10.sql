-- query: Q_R14_SPEC
-- The classifier rows of section 2.10 (ID_SECTION 14) of one institution, for the
-- printed form (data set "frDS_R14" of the layout). One record per classifier
-- row: ROW the parent row's number as text ("1"), STRK its number as the form
-- shows it ("01"), KOD and ENTRY_NAME the classifier entry, GR3..GR25 its values
-- (the program turns them into print text). Ordered by the parent row, then the
-- classifier code.
-- Parameters: institution, form, form of study (:p_id, :p_form, :p_vo).
SELECT CAST(d.ID_ROW AS TEXT) AS ROW,
       COALESCE(r.ID_ROW_NUM_Display, printf('%02d', d.ID_ROW)) AS STRK,
       COALESCE(e.KOD, '') AS KOD, COALESCE(e.NAME, '') AS ENTRY_NAME,
       d.GR3, d.GR4, d.GR5, d.GR6, d.GR7, d.GR8, d.GR9, d.GR10, d.GR11, d.GR12, d.GR13, d.GR14,
       d.GR15, d.GR16, d.GR17, d.GR18, d.GR19, d.GR20, d.GR21, d.GR22, d.GR23, d.GR24, d.GR25
FROM T_DATA AS d
LEFT JOIN T_FORM_ROW AS r
       ON r.ID_FORM = d.ID_FORM AND r.ID_SECTION = d.ID_SECTION AND r.ID_ROW_NUM = d.ID_ROW
LEFT JOIN Q_DIC_ENTRIES AS e ON e.ID_DIC = d.DIC_VAL
WHERE d.ID = CAST(:p_id AS INTEGER)
  AND d.ID_FORM = CAST(:p_form AS INTEGER)
  AND d.ID_VO = CAST(:p_vo AS INTEGER)
  AND d.ID_SECTION = 14
  AND d.DIC_VAL <> 0
ORDER BY d.ID_ROW, e.KOD, d.DIC_VAL;
