-- The ordinary rows of one institution for a form of study, for the printed
-- form (data set "frDS_R" of the layout; the program makes the cell variables
-- R<section>_S<row>_C<column> from them): RAZDEL_ID the section, STRK the row
-- number, GR3..GR25 the values. Ordered by section and row.
-- Parameters: institution, form, form of study (:p_id, :p_form, :p_vo).
SELECT d.ID_SECTION AS RAZDEL_ID, d.ID_ROW AS STRK,
       d.GR3, d.GR4, d.GR5, d.GR6, d.GR7, d.GR8, d.GR9, d.GR10, d.GR11, d.GR12, d.GR13, d.GR14,
       d.GR15, d.GR16, d.GR17, d.GR18, d.GR19, d.GR20, d.GR21, d.GR22, d.GR23, d.GR24, d.GR25
FROM T_DATA AS d
WHERE d.ID = CAST(:p_id AS INTEGER)
  AND d.ID_FORM = CAST(:p_form AS INTEGER)
  AND d.ID_VO = CAST(:p_vo AS INTEGER)
  AND d.DIC_VAL = 0
ORDER BY d.ID_SECTION, d.ID_ROW;
