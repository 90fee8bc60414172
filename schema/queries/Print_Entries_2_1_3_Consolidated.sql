-- query: Q_R5_SPEC_S
-- The consolidated classifier rows of section 2.1.3 (ID_SECTION 5) for the printed
-- form "Свод" (data set "frDS_R5"): the rows of the head institution and of its
-- branches (every institution whose PARENT_ID is the head; an institution
-- without a head of its own, the record of a branch installation, alone) summed
-- per parent row and classifier entry. Fields and order as Q_R5_SPEC.
-- Parameters: head institution, form, form of study (:p_id, :p_form, :p_vo).
SELECT CAST(d.ID_ROW AS TEXT) AS ROW,
       COALESCE(r.ID_ROW_NUM_Display, printf('%02d', d.ID_ROW)) AS STRK,
       COALESCE(e.KOD, '') AS KOD, COALESCE(e.NAME, '') AS ENTRY_NAME,
       Sum(d.GR3) AS GR3, Sum(d.GR4) AS GR4, Sum(d.GR5) AS GR5, Sum(d.GR6) AS GR6,
       Sum(d.GR7) AS GR7, Sum(d.GR8) AS GR8, Sum(d.GR9) AS GR9, Sum(d.GR10) AS GR10,
       Sum(d.GR11) AS GR11, Sum(d.GR12) AS GR12, Sum(d.GR13) AS GR13, Sum(d.GR14) AS GR14,
       Sum(d.GR15) AS GR15, Sum(d.GR16) AS GR16, Sum(d.GR17) AS GR17, Sum(d.GR18) AS GR18,
       Sum(d.GR19) AS GR19, Sum(d.GR20) AS GR20, Sum(d.GR21) AS GR21, Sum(d.GR22) AS GR22,
       Sum(d.GR23) AS GR23, Sum(d.GR24) AS GR24, Sum(d.GR25) AS GR25
FROM T_DATA AS d
LEFT JOIN T_FORM_ROW AS r
       ON r.ID_FORM = d.ID_FORM AND r.ID_SECTION = d.ID_SECTION AND r.ID_ROW_NUM = d.ID_ROW
LEFT JOIN Q_DIC_ENTRIES AS e ON e.ID_DIC = d.DIC_VAL
-- The institutions first, so that the engine reads each one's rows by the key
-- instead of every row of the table.
WHERE d.ID IN (SELECT ID FROM T_INSTITUTION
               WHERE PARENT_ID = CAST(:p_id AS INTEGER) OR ID = CAST(:p_id AS INTEGER))
  AND d.ID_FORM = CAST(:p_form AS INTEGER)
  AND d.ID_VO = CAST(:p_vo AS INTEGER)
  AND d.ID_SECTION = 5
  AND d.DIC_VAL <> 0
GROUP BY d.ID_ROW, d.DIC_VAL
ORDER BY d.ID_ROW, e.KOD, d.DIC_VAL;
