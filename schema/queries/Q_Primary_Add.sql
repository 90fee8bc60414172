-- Seeds a section: one ordinary row (DIC_VAL 0, every value 0) for each
-- described row (main and appendix rows) of the form and section that the
-- institution does not hold yet for that form of study. Rows already there,
-- their values and the classifier rows are left as they are, so running it
-- again adds nothing.
-- Parameters: institution, form, form of study, section (decimal text or
-- integers), as for Q_Count_Primary_Add.
INSERT INTO T_DATA (ID, ID_FORM, ID_VO, ID_SECTION, ID_ROW, DIC_VAL,
                    GR3, GR4, GR5, GR6, GR7, GR8, GR9, GR10, GR11, GR12, GR13, GR14, GR15,
                    GR16, GR17, GR18, GR19, GR20, GR21, GR22, GR23, GR24, GR25, GR26, GR27, GR28)
SELECT p.ID, p.ID_FORM, p.ID_VO, p.ID_SECTION, r.ID_ROW_NUM, 0,
       0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
       0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0
FROM (SELECT CAST(:ID AS INTEGER) AS ID,
             CAST(:ID_FORM AS INTEGER) AS ID_FORM,
             CAST(:ID_VO AS INTEGER) AS ID_VO,
             CAST(:ID_SECTION AS INTEGER) AS ID_SECTION) AS p
INNER JOIN T_FORM_ROW AS r
        ON r.ID_FORM = p.ID_FORM AND r.ID_SECTION = p.ID_SECTION
WHERE NOT EXISTS (SELECT 1
                  FROM T_DATA AS d
                  WHERE d.ID = p.ID
                    AND d.ID_FORM = p.ID_FORM
                    AND d.ID_VO = p.ID_VO
                    AND d.ID_SECTION = p.ID_SECTION
                    AND d.ID_ROW = r.ID_ROW_NUM
                    AND d.DIC_VAL = 0)
ORDER BY r.ID_ROW_NUM;
