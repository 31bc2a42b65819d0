#pragma once

#include "base/Bytes.h"
#include "db/DbValue.h"

#include <cstdint>
#include <string>
#include <vector>

class DbComponent;

// The desktop object "Scaffolding" as every user receives it.
namespace ObjectRecord {

inline const std::string name = "Scaffolding";
// "فاکتور داربست" (scaffolding invoice), spelt out by code point so that no
// source or system encoding can change it.
inline const std::u16string caption =
    u"\u0641\u0627\u06A9\u062A\u0648\u0631\u0020\u062F\u0627\u0631\u0628\u0633\u062A";
inline constexpr std::int16_t groupId = 3;
// The inserts' parameter that carries each user's "user01" value.
inline const std::string userIdParameter = "userid";

// The picture bytes, filled once per action and bound for every user.
struct Pictures
{
    Bytes jpg;
    Bytes jpgGray;
    Bytes bmp;
};

// One value of the record, under the inserts' parameter name.
struct Value
{
    std::string parameter;
    DbValue value;
    bool block = false; // a long binary value (a picture), bound as a whole
};

// The eleven values of one user's record. `userid` is the user's "user01"
// value as read.
std::vector<Value> values(const DbValue &userid, const Pictures &pictures);

// Sets them on a component whose text holds the inserts.
void bind(DbComponent &component, const DbValue &userid, const Pictures &pictures);

} // namespace ObjectRecord
