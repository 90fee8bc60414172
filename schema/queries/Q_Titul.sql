-- The title page of the printed form for one institution (data set
-- "frDS_Titul"; each field of its record is also a report variable of the
-- same name): the requisites as texts, never NULL; Data the date the form was
-- drawn up as "dd.mm.yyyy" (a value that is no date as stored, none: empty);
-- TYPE_OU_NAME the institution type's name, REGION_NAME the region's name.
-- Parameter: institution (:p_id).
SELECT COALESCE(i.NAME, '') AS NAME,
       COALESCE(i.NAME_FULL, '') AS NAME_FULL,
       COALESCE(i.POST, '') AS POST,
       COALESCE(i.OKPO, '') AS OKPO,
       COALESCE(i.TER, '') AS TER,
       COALESCE(i.OKIN, '') AS OKIN,
       COALESCE(i.Leader_Fio, '') AS Leader_Fio,
       COALESCE(i.Leader_Tel, '') AS Leader_Tel,
       COALESCE(i.Responsible_Position, '') AS Responsible_Position,
       COALESCE(i.Responsible_Fio, '') AS Responsible_Fio,
       COALESCE(i.Responsible_Tel, '') AS Responsible_Tel,
       COALESCE(strftime('%d.%m.%Y', i.Data), CAST(i.Data AS TEXT), '') AS Data,
       COALESCE(t.NAME, '') AS TYPE_OU_NAME,
       COALESCE(g.Name, '') AS REGION_NAME
FROM T_INSTITUTION AS i
LEFT JOIN T_TITUL_TYPE AS t ON t.ID = i.TYPE_OU
LEFT JOIN T_REGION AS g ON g.TER = i.TER
WHERE i.ID = CAST(:p_id AS INTEGER);
