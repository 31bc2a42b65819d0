#pragma once

#include <QString>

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

// The lower bound: the server copies the record to every user itself, the
// values bound once. Casts give the untyped markers of a select list their kind.
inline const QString setBasedSelect = QStringLiteral(
    " select user01, cast(:ObjName as varchar), cast(:Caption as varchar), cast(:BMP as bytea), "
    "cast(:JPG as bytea), cast(:JPGGray as bytea), cast(:Enabled as boolean), cast(:GroupID as "
    "smallint), cast(:ShortKey as varchar), cast(:ShortKeyPass as boolean), cast(:IsDesktop as "
    "boolean) from Users order by seq");
inline const QString setBasedObjectTbl =
    QStringLiteral("insert into ObjectTbl(userid,ObjName,Caption,BMP,JPG,JPGGray,Enabled,GroupID,"
                   "ShortKey,ShortKeyPass,IsDesktop)") +
    setBasedSelect;
inline const QString setBasedBackObjectTbl =
    QStringLiteral("insert into BackObjectTbl(userid,ObjName,Caption,BMP,JPG,JPGGray,Enabled,"
                   "GroupID,ShortKey,ShortKeyPass,IsDesktop)") +
    setBasedSelect;

inline const QString userIds = QStringLiteral("select user01 from Users order by seq");

} // namespace BenchTexts
