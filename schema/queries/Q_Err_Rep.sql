-- The control protocol of one institution, for printing (data source
-- "T_Control" of the protocol layout; fields: Q_Err_Rep_Entries). Parameters:
-- institution, form (decimal text or integers). Ordered by the print groups
-- (institution, section, form of study) and within a group in the order the
-- control appended the entries.
SELECT PARENT_ID, ID, Form_ID, INSTITUTION, Section, Section_name, VO, VO_NAME, KOD_NAME,
       strk, err_name, err_value
FROM Q_Err_Rep_Entries
WHERE ID = CAST(:ID AS INTEGER)
  AND Form_ID = CAST(:ID_FORM AS INTEGER)
ORDER BY ID, Section, VO, Entry_No;
