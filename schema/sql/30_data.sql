-- What the program writes: the institutions, the cell values and the control
-- protocol. Text widths are enforced here because these columns take what the
-- user types or what an institution file brings.

CREATE TABLE T_INSTITUTION (
    ID                      INTEGER PRIMARY KEY,
    PARENT_ID               INTEGER CHECK (PARENT_ID IS NULL OR typeof(PARENT_ID) = 'integer'),
    NAME                    TEXT CHECK (length(NAME) <= 255),
    NAME_FULL               TEXT,
    OKPO                    TEXT CHECK (length(OKPO) <= 8),
    TER                     TEXT CHECK (length(TER) <= 5),
    OKIN                    TEXT CHECK (length(OKIN) <= 2),
    POST                    TEXT CHECK (length(POST) <= 255),
    Leader_Fio              TEXT CHECK (length(Leader_Fio) <= 100),
    Leader_Tel              TEXT CHECK (length(Leader_Tel) <= 100),
    Responsible_Position    TEXT CHECK (length(Responsible_Position) <= 100),
    Responsible_Fio         TEXT CHECK (length(Responsible_Fio) <= 50),
    Responsible_Tel         TEXT CHECK (length(Responsible_Tel) <= 50),
    Data                    DATETIME,  -- ISO text: 'YYYY-MM-DD' or 'YYYY-MM-DD HH:MM:SS'
    TYPE_OU                 INTEGER CHECK (TYPE_OU IS NULL OR typeof(TYPE_OU) = 'integer')
);

CREATE TABLE T_DATA (
    ID          INTEGER NOT NULL,  -- institution
    ID_FORM     INTEGER NOT NULL,
    ID_VO       INTEGER NOT NULL,  -- form of study
    ID_SECTION  INTEGER NOT NULL CHECK (ID_SECTION BETWEEN 0 AND 255),
    ID_ROW      INTEGER NOT NULL CHECK (ID_ROW BETWEEN 0 AND 255),
    DIC_VAL     INTEGER NOT NULL DEFAULT 0, -- 0: ordinary row; else the classifier entry
    GR3 REAL, GR4 REAL, GR5 REAL, GR6 REAL, GR7 REAL, GR8 REAL, GR9 REAL, GR10 REAL,
    GR11 REAL, GR12 REAL, GR13 REAL, GR14 REAL, GR15 REAL, GR16 REAL, GR17 REAL, GR18 REAL,
    GR19 REAL, GR20 REAL, GR21 REAL, GR22 REAL, GR23 REAL, GR24 REAL, GR25 REAL, GR26 REAL,
    GR27 REAL, GR28 REAL,
    PRIMARY KEY (ID, ID_FORM, ID_VO, ID_SECTION, ID_ROW, DIC_VAL)
) WITHOUT ROWID;

-- An institution's values go with it: a branch added later under the same ID
-- must never find the data of a deleted one.
CREATE TRIGGER T_INSTITUTION_DELETE_DATA AFTER DELETE ON T_INSTITUTION
BEGIN
    DELETE FROM T_DATA WHERE ID = OLD.ID;
END;

-- One row per violated control ratio, in the order the control found them
-- (the rowid keeps that order).
CREATE TABLE T_ERROR (
    ID          INTEGER,  -- institution checked
    Form_ID     INTEGER,
    VO_ID       INTEGER,
    Section_ID  INTEGER,
    STRK        INTEGER,
    DIC_VAL     INTEGER,
    Name        TEXT,
    ERR         TEXT
);

-- Settings of the installation, by name ("upload-host": the statistics
-- server the ministry package is sent to). Empty as delivered; a database of
-- an older build gets the table when a setting is first written.
CREATE TABLE T_SETTING (
    NAME    TEXT PRIMARY KEY CHECK (length(NAME) <= 50),
    VALUE   TEXT NOT NULL CHECK (length(VALUE) <= 255)
);
