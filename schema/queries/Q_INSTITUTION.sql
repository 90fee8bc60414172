-- The institutions for the picker: each head institution followed by its
-- branches. iii is the picture index: 0 for a head institution, 1 for a branch
-- (the own record of a branch installation, ID 9999 with PARENT_ID 0, is a branch).
SELECT ID, PARENT_ID, NAME,
       CASE WHEN ID = PARENT_ID THEN 0 ELSE 1 END AS iii
FROM T_INSTITUTION
ORDER BY CASE WHEN ID = PARENT_ID OR PARENT_ID IS NULL OR PARENT_ID = 0 THEN ID ELSE PARENT_ID END,
         CASE WHEN ID = PARENT_ID THEN 0 ELSE 1 END,
         ID;
