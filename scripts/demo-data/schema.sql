-- The three tables of the catalog "ZevuvezAdeVI", as an embedded SQLite database.
-- "seq" shows the order in which rows arrived.
CREATE TABLE Users (
    user01 INTEGER,
    name   TEXT
);

CREATE TABLE ObjectTbl (
    seq          INTEGER PRIMARY KEY AUTOINCREMENT,
    userid       INTEGER,
    ObjName      VARCHAR(50),
    Caption      VARCHAR(100),
    BMP          BLOB,
    JPG          BLOB,
    JPGGray      BLOB,
    Enabled      BOOLEAN,
    GroupID      SMALLINT,
    ShortKey     VARCHAR(20),
    ShortKeyPass BOOLEAN,
    IsDesktop    BOOLEAN
);

CREATE TABLE BackObjectTbl (
    seq          INTEGER PRIMARY KEY AUTOINCREMENT,
    userid       INTEGER,
    ObjName      VARCHAR(50),
    Caption      VARCHAR(100),
    BMP          BLOB,
    JPG          BLOB,
    JPGGray      BLOB,
    Enabled      BOOLEAN,
    GroupID      SMALLINT,
    ShortKey     VARCHAR(20),
    ShortKeyPass BOOLEAN,
    IsDesktop    BOOLEAN
);
