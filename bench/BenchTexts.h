#pragma once

#include <QString>
#include <QStringList>

// The statements in which the servers' dialects differ: what the benchmark
// sends to prepare the tables, read what a run wrote and run the lower bound.
struct BenchDialect
{
    // Empty ObjectTbl, BackObjectTbl and Users and restart their keys, one
    // statement each.
    QStringList emptyTables;
    // Users 1..N as user01, N bound to the one marker.
    QString fillUsers;
    // Rows and picture bytes that arrived, to tell a finished run from a broken one.
    QString writtenObjectTbl;
    QString writtenBackObjectTbl;
    // The server's product and version.
    QString serverDescription;
    // The id of the server process that serves this session.
    QString sessionProcess;
    // The lower bound's insert into each table, the record's values bound by name.
    QString setBasedObjectTbl;
    QString setBasedBackObjectTbl;
};

// Every statement the benchmark itself sends, in one place. The tool's own
// texts stay in ScaffoldingTexts; these only prepare, check and bound it.
namespace BenchTexts {

inline const QString emptyTables =
    QStringLiteral("truncate Users, ObjectTbl, BackObjectTbl restart identity");
inline const QString restartArrival = QStringLiteral("alter sequence arrival restart");
inline const QString fillUsers =
    QStringLiteral("insert into Users(user01, name) select g, 'user ' || g "
                   "from generate_series(1, cast(? as integer)) g");
// A photo per user: the value bound once, its first four bytes the user's
// number so that no two rows hold the same bytes.
inline const QString addPhotoColumn =
    QStringLiteral("alter table Users add column if not exists photo bytea");
inline const QString fillUsersWithPhotos =
    QStringLiteral("insert into Users(user01, name, photo) select g, 'user ' || g, "
                   "overlay(cast(? as bytea) placing int4send(g) from 1) "
                   "from generate_series(1, cast(? as integer)) g");
// Users on disk, its photos' TOAST included.
inline const QString usersBytes = QStringLiteral("select pg_total_relation_size('users')");
// Rows and picture bytes that arrived, to tell a finished run from a broken one.
inline const QString writtenObjectTbl =
    QStringLiteral("select count(*), coalesce(sum(length(BMP) + length(JPG) + length(JPGGray)), 0) "
                   "from ObjectTbl");
inline const QString writtenBackObjectTbl =
    QStringLiteral("select count(*), coalesce(sum(length(BMP) + length(JPG) + length(JPGGray)), 0) "
                   "from BackObjectTbl");
inline const QString serverVersion = QStringLiteral("show server_version");

// The columns both lower bounds fill, in the order of their select lists.
inline const QString objectColumns =
    QStringLiteral("(userid,ObjName,Caption,BMP,JPG,JPGGray,Enabled,GroupID,ShortKey,ShortKeyPass,"
                   "IsDesktop)");

// The lower bound: the server copies the record to every user itself, the
// values bound once. Casts give the untyped markers of a select list their kind.
inline const QString setBasedSelect = QStringLiteral(
    " select user01, cast(:ObjName as varchar), cast(:Caption as varchar), cast(:BMP as bytea), "
    "cast(:JPG as bytea), cast(:JPGGray as bytea), cast(:Enabled as boolean), cast(:GroupID as "
    "smallint), cast(:ShortKey as varchar), cast(:ShortKeyPass as boolean), cast(:IsDesktop as "
    "boolean) from Users order by seq");
inline const QString setBasedObjectTbl =
    QStringLiteral("insert into ObjectTbl") + objectColumns + setBasedSelect;
inline const QString setBasedBackObjectTbl =
    QStringLiteral("insert into BackObjectTbl") + objectColumns + setBasedSelect;

inline const QString userIds = QStringLiteral("select user01 from Users order by seq");

inline const BenchDialect postgresql{
    {emptyTables, restartArrival},
    fillUsers,
    writtenObjectTbl,
    writtenBackObjectTbl,
    QStringLiteral("select 'PostgreSQL ' || current_setting('server_version')"),
    QStringLiteral("select pg_backend_pid()"),
    setBasedObjectTbl,
    setBasedBackObjectTbl,
};

// The same on a T-SQL server, its tables as tests/tsql/schema.sql makes them.
namespace Tsql {

// Users 1..N from the digits' cross product, up to a million.
inline const int mostUsers = 1000000;
inline const QString fillUsers = QStringLiteral(
    "WITH d AS (SELECT n FROM (VALUES (0),(1),(2),(3),(4),(5),(6),(7),(8),(9)) v(n)), "
    "g AS (SELECT d1.n + 10 * d2.n + 100 * d3.n + 1000 * d4.n + 10000 * d5.n + 100000 * d6.n + 1 "
    "AS n FROM d d1 CROSS JOIN d d2 CROSS JOIN d d3 CROSS JOIN d d4 CROSS JOIN d d5 CROSS JOIN d "
    "d6) INSERT INTO Users(user01, name) SELECT n, N'user ' + CAST(n AS nvarchar(10)) FROM g "
    "WHERE n <= CAST(? AS int) ORDER BY n");
// DATALENGTH is an int; the sum of many rows needs more.
inline const QString written = QStringLiteral(
    "SELECT COUNT(*), COALESCE(SUM(CAST(DATALENGTH(BMP) AS bigint) + DATALENGTH(JPG) + "
    "DATALENGTH(JPGGray)), 0) FROM ");
// Babelfish for PostgreSQL names its own version; SQL Server has none of that name.
inline const QString serverDescription = QStringLiteral(
    "SELECT CASE WHEN SERVERPROPERTY('BabelfishVersion') IS NULL THEN N'SQL Server ' + "
    "CAST(SERVERPROPERTY('ProductVersion') AS nvarchar(30)) ELSE N'Babelfish for PostgreSQL ' + "
    "CAST(SERVERPROPERTY('BabelfishVersion') AS nvarchar(30)) END");
inline const QString setBasedSelect = QStringLiteral(
    " SELECT user01, CAST(:ObjName AS nvarchar(50)), CAST(:Caption AS nvarchar(100)), "
    "CAST(:BMP AS varbinary(max)), CAST(:JPG AS varbinary(max)), CAST(:JPGGray AS varbinary(max)), "
    "CAST(:Enabled AS bit), CAST(:GroupID AS smallint), CAST(:ShortKey AS nvarchar(20)), "
    "CAST(:ShortKeyPass AS bit), CAST(:IsDesktop AS bit) FROM Users ORDER BY seq");

} // namespace Tsql

// Babelfish's session id (@@SPID) is its server process's id, as on
// PostgreSQL; TRUNCATE TABLE restarts an IDENTITY.
inline const BenchDialect tsql{
    {QStringLiteral("TRUNCATE TABLE ObjectTbl"), QStringLiteral("TRUNCATE TABLE BackObjectTbl"),
     QStringLiteral("TRUNCATE TABLE Users")},
    Tsql::fillUsers,
    Tsql::written + QStringLiteral("ObjectTbl"),
    Tsql::written + QStringLiteral("BackObjectTbl"),
    Tsql::serverDescription,
    QStringLiteral("SELECT @@SPID"),
    QStringLiteral("INSERT INTO ObjectTbl") + objectColumns + Tsql::setBasedSelect,
    QStringLiteral("INSERT INTO BackObjectTbl") + objectColumns + Tsql::setBasedSelect,
};

} // namespace BenchTexts
