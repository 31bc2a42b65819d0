#pragma once

#include <QString>

// Every statement and message text of the Set Scaffolding action, in one place.
namespace ScaffoldingTexts {

inline const QString existenceCheck = QStringLiteral("select * from ObjectTbl where objname=:obj");
inline const QString selectUsers = QStringLiteral("select * from Users");
// The field of Users whose value each user's rows carry as their userid.
inline const QString userIdField = QStringLiteral("user01");
inline const QString insertObjectTbl = QStringLiteral(
    "insert into ObjectTbl(userid,ObjName,Caption,BMP,JPG,JPGGray,Enabled,GroupID,ShortKey,"
    "ShortKeyPass,IsDesktop) values(:userid,:ObjName,:Caption,:BMP,:JPG,:JPGGray,:Enabled,:GroupID,"
    ":ShortKey,:ShortKeyPass,:IsDesktop)");
inline const QString insertBackObjectTbl = QStringLiteral(
    "insert into BackObjectTbl(userid,ObjName,Caption,BMP,JPG,JPGGray,Enabled,GroupID,ShortKey,"
    "ShortKeyPass,IsDesktop) values(:userid,:ObjName,:Caption,:BMP,:JPG,:JPGGray,:Enabled,:GroupID,"
    ":ShortKey,:ShortKeyPass,:IsDesktop)");

inline const QString alreadyThere = QStringLiteral("Update is already!");
inline const QString completed = QStringLiteral("Completed!");

} // namespace ScaffoldingTexts
