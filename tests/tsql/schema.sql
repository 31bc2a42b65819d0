-- The three tables as a site's SQL Server database holds them. $(UserIdType)
-- is the type of Users.user01 and of both userid columns, int unless a test
-- chooses another. "seq" shows the order in which rows arrived.
CREATE TABLE Users (
    seq     int IDENTITY PRIMARY KEY,
    user01  $(UserIdType) NULL,
    name    nvarchar(50) NULL
);

CREATE TABLE ObjectTbl (
    seq           int IDENTITY PRIMARY KEY,
    userid        $(UserIdType) NULL,
    ObjName       nvarchar(50) NULL,
    Caption       nvarchar(100) NULL,
    BMP           varbinary(max) NULL,
    JPG           varbinary(max) NULL,
    JPGGray       varbinary(max) NULL,
    Enabled       bit NULL,
    GroupID       smallint NULL,
    ShortKey      nvarchar(20) NULL,
    ShortKeyPass  bit NULL,
    IsDesktop     bit NULL
);

CREATE TABLE BackObjectTbl (
    seq           int IDENTITY PRIMARY KEY,
    userid        $(UserIdType) NULL,
    ObjName       nvarchar(50) NULL,
    Caption       nvarchar(100) NULL,
    BMP           varbinary(max) NULL,
    JPG           varbinary(max) NULL,
    JPGGray       varbinary(max) NULL,
    Enabled       bit NULL,
    GroupID       smallint NULL,
    ShortKey      nvarchar(20) NULL,
    ShortKeyPass  bit NULL,
    IsDesktop     bit NULL
);
