/*
 * Builds one user's row as a list of named values and hands it to a database component. bind()
 * goes through values(), so the list is the one place that decides what is written.
 */
#include "seeding/ObjectRecord.h"

#include "db/DbComponent.h"

namespace ObjectRecord {

std::vector<Value> values(const DbValue &userid, const Pictures &pictures)
{
    // The shortcut column receives an empty text, not Null.
    return {{userIdParameter, userid},
            {"BMP", DbValue(pictures.bmp), true},
            {"JPG", DbValue(pictures.jpg), true},
            {"JPGGray", DbValue(pictures.jpgGray), true},
            {"objname", DbValue::text(name)},
            {"Caption", DbValue(caption)},
            {"GroupID", DbValue(groupId)},
            {"ShortKey", DbValue(std::u16string())},
            {"ShortKeyPass", DbValue(false)},
            {"IsDesktop", DbValue(true)},
            {"Enabled", DbValue(true)}};
}

void bind(DbComponent &component, const DbValue &userid, const Pictures &pictures)
{
    // The block flag picks the route: the three pictures go in as whole byte blocks, the rest as
    // plain parameters. An entry flagged as a block must hold Bytes, since as<Bytes>() reads it
    // back.
    for (const Value &v : values(userid, pictures)) {
        if (v.block)
            component.loadParameterFromBlock(v.parameter, v.value.as<Bytes>());
        else
            component.setParameter(v.parameter, v.value);
    }
}

} // namespace ObjectRecord
