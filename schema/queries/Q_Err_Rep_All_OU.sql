-- The control protocol of every institution, for printing when the output
-- package is refused (same fields and layout as Q_Err_Rep). Parameter: form
-- (decimal text or integer).
-- Every entry is shown: the joins are outer, so an entry whose institution,
-- section, form of study or classifier entry is unknown still prints, under a
-- made-up heading, rather than vanishing from a protocol that blocks output.
-- Section_name is the page heading of the section (NAME_SHORT ". " CAPTION);
-- the between-section ratios (Section_ID 0) form a group of their own.
-- KOD_NAME is the classifier entry as the grids show it, or the two
-- apostrophes '' for an ordinary row, the text on which the protocol layout
-- gives the line no height.
-- Entries are ordered by the print groups (institution, section, form of
-- study) and within a group in the order the control appended them.
SELECT i.PARENT_ID AS PARENT_ID,
       e.ID AS ID,
       e.Form_ID AS Form_ID,
       COALESCE(i.NAME, 'Образовательное учреждение ' || e.ID) AS INSTITUTION,
       e.Section_ID AS Section,
       CASE WHEN e.Section_ID = 0 THEN 'Контроль между разделами'
            ELSE COALESCE(s.NAME_SHORT || '. ' ||
                              replace(replace(s.CAPTION, char(13), ''), char(10), ' '),
                          'Раздел ' || e.Section_ID)
       END AS Section_name,
       e.VO_ID AS VO,
       COALESCE(v.NAME, 'Форма обучения ' || e.VO_ID) AS VO_NAME,
       CASE WHEN e.DIC_VAL IS NULL OR e.DIC_VAL = 0 THEN ''''''
            ELSE COALESCE(substr(c.KOD || ' ' || c.NAME, 1, 255), CAST(e.DIC_VAL AS TEXT))
       END AS KOD_NAME,
       e.STRK AS strk,
       e.Name AS err_name,
       e.ERR AS err_value
FROM T_ERROR AS e
LEFT JOIN T_INSTITUTION AS i ON i.ID = e.ID
LEFT JOIN T_SECTION AS s ON s.ID_FORM = e.Form_ID AND s.ID_SECTION = e.Section_ID
LEFT JOIN T_VO AS v ON v.VO = e.VO_ID
LEFT JOIN T_CLASSIFIER AS c ON c.ID_DIC = e.DIC_VAL
WHERE e.Form_ID = CAST(:ID_FORM AS INTEGER)
ORDER BY e.ID, e.Section_ID, e.VO_ID, e.rowid;
