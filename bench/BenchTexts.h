#pragma once

#include <QString>

// Every statement the benchmark itself sends, in one place. The tool's own
// texts stay in ScaffoldingTexts; these only prepare, check and bound it.
namespace BenchTexts {

inline const QString EmptyTables =
    QStringLiteral("truncate Users, ObjectTbl, BackObjectTbl restart identity");
inline const QString RestartArrival = QStringLiteral("alter sequence arrival restart");
inline const QString FillUsers =
    QStringLiteral("insert into Users(user01, name) select g, 'user ' || g "
                   "from generate_series(1, cast(? as integer)) g");
// A photo per user: the value bound once, its first four bytes the user's
// number so that no two rows hold the same bytes.
inline const QString AddPhotoColumn =
    QStringLiteral("alter table Users add column if not exists photo bytea");
inline const QString FillUsersWithPhotos =
    QStringLiteral("insert into Users(user01, name, photo) select g, 'user ' || g, "
                   "overlay(cast(? as bytea) placing int4send(g) from 1) "
                   "from generate_series(1, cast(? as integer)) g");
// Users on disk, its photos' TOAST included.
inline const QString UsersBytes = QStringLiteral("select pg_total_relation_size('users')");
// Rows and picture bytes that arrived, to tell a finished run from a broken one.
inline const QString WrittenObjectTbl =
    QStringLiteral("select count(*), coalesce(sum(length(BMP) + length(JPG) + length(JPGGray)), 0) "
                   "from ObjectTbl");
inline const QString WrittenBackObjectTbl =
    QStringLiteral("select count(*), coalesce(sum(length(BMP) + length(JPG) + length(JPGGray)), 0) "
                   "from BackObjectTbl");
inline const QString ServerVersion = QStringLiteral("show server_version");

// The lower bound: the server copies the record to every user itself, the
// values bound once. Casts give the untyped markers of a select list their kind.
inline const QString SetBasedSelect = QStringLiteral(
    " select user01, cast(? as varchar), cast(? as varchar), cast(? as bytea), cast(? as bytea), "
    "cast(? as bytea), cast(? as boolean), cast(? as smallint), cast(? as varchar), "
    "cast(? as boolean), cast(? as boolean) from Users order by seq");
inline const QString SetBasedObjectTbl =
    QStringLiteral("insert into ObjectTbl(userid,ObjName,Caption,BMP,JPG,JPGGray,Enabled,GroupID,"
                   "ShortKey,ShortKeyPass,IsDesktop)") +
    SetBasedSelect;
inline const QString SetBasedBackObjectTbl =
    QStringLiteral("insert into BackObjectTbl(userid,ObjName,Caption,BMP,JPG,JPGGray,Enabled,"
                   "GroupID,ShortKey,ShortKeyPass,IsDesktop)") +
    SetBasedSelect;

inline const QString UserIds = QStringLiteral("select user01 from Users order by seq");

} // namespace BenchTexts
