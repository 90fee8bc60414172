-- The stored queries, opened by name (see schema/queries/). Parameters are
-- written ":NAME" and bound by position.
CREATE TABLE T_QUERY (
    NAME    TEXT PRIMARY KEY COLLATE NOCASE,
    SQL     TEXT NOT NULL
);
