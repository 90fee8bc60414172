-- The control protocol's entries with everything the print shows of them,
-- read by Q_Err_Rep (one institution) and Q_Err_Rep_All_OU (all of them).
-- Every entry is shown: the joins are outer, so an entry whose institution,
-- section, form of study or classifier entry is unknown still prints, under a
-- made-up heading, rather than vanishing from a protocol that blocks output.
-- Section_name is the page heading of the section (NAME_SHORT ". " CAPTION);
-- the between-section ratios (Section_ID 0) form a group of their own.
-- KOD_NAME is the classifier entry as the grids show it, or the two
-- apostrophes '' for an ordinary row, the text on which the protocol layout
-- gives the line no height. Entry_No keeps the order in which the control
-- appended the entries.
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
            ELSE COALESCE(c.KOD_NAME, CAST(e.DIC_VAL AS TEXT))
       END AS KOD_NAME,
       e.STRK AS strk,
       e.Name AS err_name,
       e.ERR AS err_value,
       e.rowid AS Entry_No
FROM T_ERROR AS e
LEFT JOIN T_INSTITUTION AS i ON i.ID = e.ID
LEFT JOIN T_SECTION AS s ON s.ID_FORM = e.Form_ID AND s.ID_SECTION = e.Section_ID
LEFT JOIN T_VO AS v ON v.VO = e.VO_ID
LEFT JOIN Q_DIC_ENTRIES AS c ON c.ID_DIC = e.DIC_VAL;
