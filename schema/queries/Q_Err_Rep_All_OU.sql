-- The control protocol of every institution, for printing when the output
-- package is refused (same fields, order and layout as Q_Err_Rep).
-- Parameter: form (decimal text or integer).
SELECT PARENT_ID, ID, Form_ID, INSTITUTION, Section, Section_name, VO, VO_NAME, KOD_NAME,
       strk, err_name, err_value
FROM Q_Err_Rep_Entries
WHERE Form_ID = CAST(:ID_FORM AS INTEGER)
ORDER BY ID, Section, VO, Entry_No;
