-- A handful of users for the demo database. One has no id: the tool still
-- gives that user a row, with an empty userid, as it would on SQL Server.
INSERT INTO Users (user01, name) VALUES
    (1, 'admin'),
    (2, 'accounting'),
    (3, 'warehouse'),
    (NULL, 'imported without an id'),
    (7, 'sales');
