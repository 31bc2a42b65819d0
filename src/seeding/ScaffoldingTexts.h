#pragma once

#include <string>

// Every statement and message text of the Set Scaffolding action, in one place.
namespace ScaffoldingTexts {

inline const std::string existenceCheck = "select * from ObjectTbl where objname=:obj";
inline const std::string selectUsers = "select * from Users";
// The field of Users whose value each user's rows carry as their userid.
inline const std::string userIdField = "user01";
inline const std::string insertObjectTbl =
    "insert into ObjectTbl(userid,ObjName,Caption,BMP,JPG,JPGGray,Enabled,GroupID,ShortKey,"
    "ShortKeyPass,IsDesktop) values(:userid,:ObjName,:Caption,:BMP,:JPG,:JPGGray,:Enabled,:GroupID,"
    ":ShortKey,:ShortKeyPass,:IsDesktop)";
inline const std::string insertBackObjectTbl =
    "insert into BackObjectTbl(userid,ObjName,Caption,BMP,JPG,JPGGray,Enabled,GroupID,ShortKey,"
    "ShortKeyPass,IsDesktop) values(:userid,:ObjName,:Caption,:BMP,:JPG,:JPGGray,:Enabled,:GroupID,"
    ":ShortKey,:ShortKeyPass,:IsDesktop)";

inline const std::string alreadyThere = "Update is already!";
inline const std::string completed = "Completed!";

} // namespace ScaffoldingTexts
