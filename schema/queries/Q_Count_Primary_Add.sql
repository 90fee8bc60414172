-- The described rows of a section that an institution does not hold yet as
-- ordinary rows (DIC_VAL 0) for a form and a form of study: any record means
-- the section must be seeded before it is shown (Q_Primary_Add). Classifier
-- rows of the same row number do not stand in for the ordinary row.
-- Parameters: institution, form, form of study, section (decimal text or
-- integers). Returns the missing row numbers in order.
SELECT r.ID_ROW_NUM AS ID_ROW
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
