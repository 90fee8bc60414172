-- Description of the statistical form: the sections, their rows and columns,
-- and the cells that cannot be filled. Delivered with the database and never
-- changed by the program; the section grids are built from it.

CREATE TABLE T_Forms (
    ID      INTEGER PRIMARY KEY,   -- form identifier (21)
    OKUD    TEXT NOT NULL,         -- code of the form in the classifier of management documents
    YEAR    INTEGER NOT NULL       -- report year
);

CREATE TABLE T_SECTION (
    ID_FORM     INTEGER NOT NULL,
    ID_SECTION  INTEGER NOT NULL,
    ID_TYPE     INTEGER NOT NULL,  -- 2: page built from the description; other: fixed page
    NAME        TEXT NOT NULL,     -- tab caption
    NAME_SHORT  TEXT NOT NULL,     -- short name, first part of the page heading
    CAPTION     TEXT NOT NULL,     -- title, second part of the page heading
    InRep       INTEGER NOT NULL DEFAULT 0 CHECK (InRep IN (0, 1)), -- must hold data before the ministry package
    PRIMARY KEY (ID_FORM, ID_SECTION)
);

CREATE TABLE T_SECTION_Appendix (
    ID_FORM     INTEGER NOT NULL,
    ID_SECTION  INTEGER NOT NULL,
    ID_TYPE     INTEGER NOT NULL,
    CAPTION     TEXT NOT NULL,     -- heading of the appendix rows
    OKEI        TEXT,              -- unit line beside the heading
    PRIMARY KEY (ID_FORM, ID_SECTION)
);

CREATE TABLE T_FORM_COL (
    ID                  INTEGER PRIMARY KEY AUTOINCREMENT,
    ID_FORM             INTEGER NOT NULL,
    ID_SECTION          INTEGER NOT NULL,
    ID_COLUMN_NUM       INTEGER NOT NULL,  -- 1-based grid position, no gaps
    ID_Type_Col         INTEGER NOT NULL,  -- 1 descriptive, 2 value
    NAME                TEXT NOT NULL CHECK (length(NAME) <= 255), -- "|" between heading levels
    Width               INTEGER,
    Field               TEXT NOT NULL CHECK (length(Field) <= 50), -- ID_ROW_NAME, ID_ROW, GR3..GR28
    Alignment           TEXT CHECK (length(Alignment) <= 50),
    FieldDisplayFormat  TEXT,
    FieldEditFormat     TEXT,
    UNIQUE (ID_FORM, ID_SECTION, ID_COLUMN_NUM)
);

CREATE TABLE T_FORM_COL_Appendix (
    ID                  INTEGER PRIMARY KEY AUTOINCREMENT,
    ID_FORM             INTEGER NOT NULL,
    ID_SECTION          INTEGER NOT NULL,
    ID_COLUMN_NUM       INTEGER NOT NULL,
    ID_Type_Col         INTEGER NOT NULL,
    NAME                TEXT NOT NULL CHECK (length(NAME) <= 255),
    Width               INTEGER,
    Field               TEXT NOT NULL CHECK (length(Field) <= 50),
    Alignment           TEXT CHECK (length(Alignment) <= 50),
    FieldDisplayFormat  TEXT,
    FieldEditFormat     TEXT,
    UNIQUE (ID_FORM, ID_SECTION, ID_COLUMN_NUM)
);

CREATE TABLE T_FORM_ROW (
    ID                  INTEGER PRIMARY KEY AUTOINCREMENT,
    ID_FORM             INTEGER NOT NULL,
    ID_SECTION          INTEGER NOT NULL,
    ID_ROW_NUM          INTEGER NOT NULL,  -- = T_DATA.ID_ROW
    ID_ROW_NUM_Display  TEXT NOT NULL CHECK (length(ID_ROW_NUM_Display) <= 50), -- "01", "02", ...
    NAME_ROW            TEXT CHECK (length(NAME_ROW) <= 200),
    NAME_TAB_ROW        TEXT NOT NULL CHECK (length(NAME_TAB_ROW) <= 255), -- row name in the grid
    ID_TYPE_ROW         INTEGER,
    SECTION_TYPE        INTEGER NOT NULL CHECK (SECTION_TYPE IN (1, 2)), -- 1 main row, 2 appendix row
    UNIQUE (ID_FORM, ID_SECTION, ID_ROW_NUM)
);

CREATE TABLE T_Cell_ReadOnly (
    ID_Form     INTEGER NOT NULL,
    ID_Section  INTEGER NOT NULL,
    ID_Row      INTEGER NOT NULL,
    ID_Col      INTEGER NOT NULL,  -- grid position (ID_COLUMN_NUM)
    PRIMARY KEY (ID_Form, ID_Section, ID_Row, ID_Col)
);
