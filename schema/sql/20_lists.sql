-- Lists delivered with the database.

CREATE TABLE T_TYPE_DB (
    TYPE_DB INTEGER NOT NULL       -- 1: branch installation; any other value: head installation
);

CREATE TABLE T_VO (
    VO          INTEGER PRIMARY KEY, -- form of study: 0, 1, 3, 5, 7
    NAME        TEXT NOT NULL CHECK (length(NAME) <= 100),
    Selected    INTEGER NOT NULL DEFAULT 0 CHECK (Selected IN (0, 1))
);

CREATE TABLE T_REGION (
    TER     TEXT PRIMARY KEY CHECK (length(TER) <= 5),
    ER      TEXT CHECK (length(ER) <= 3),
    Name    TEXT NOT NULL CHECK (length(Name) <= 50)
);

CREATE TABLE T_TITUL_TYPE (
    ID      INTEGER PRIMARY KEY,
    NAME    TEXT NOT NULL CHECK (length(NAME) <= 50)
);

-- The classifiers offered for classifier rows, one table for all of them so
-- that an ID_DIC names one entry wherever it is stored or printed. CLASSIFIER
-- tells which list an entry belongs to; the classifier queries select by it.
CREATE TABLE T_CLASSIFIER (
    ID_DIC      INTEGER PRIMARY KEY,
    CLASSIFIER  TEXT NOT NULL,
    KOD         TEXT NOT NULL,
    NAME        TEXT NOT NULL,
    UNIQUE (CLASSIFIER, KOD)
);
