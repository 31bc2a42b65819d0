#include "seeding/ObjectRecord.h"

#include "db/DbComponent.h"

namespace ObjectRecord {

namespace {

// An empty text that is not Null: the shortcut column must receive ''.
QString emptyText()
{
    return QString(0, QChar());
}

} // namespace

QList<Value> values(const QVariant &userid, const Pictures &pictures)
{
    return {{userIdParameter, userid},
            {QStringLiteral("BMP"), pictures.bmp, true},
            {QStringLiteral("JPG"), pictures.jpg, true},
            {QStringLiteral("JPGGray"), pictures.jpgGray, true},
            {QStringLiteral("objname"), name},
            {QStringLiteral("Caption"), caption},
            {QStringLiteral("GroupID"), QVariant::fromValue<qint16>(groupId)},
            {QStringLiteral("ShortKey"), emptyText()},
            {QStringLiteral("ShortKeyPass"), false},
            {QStringLiteral("IsDesktop"), true},
            {QStringLiteral("Enabled"), true}};
}

void bind(DbComponent &component, const QVariant &userid, const Pictures &pictures)
{
    for (const Value &v : values(userid, pictures)) {
        if (v.block)
            component.loadParameterFromBlock(v.parameter, v.value.toByteArray());
        else
            component.setParameter(v.parameter, v.value);
    }
}

} // namespace ObjectRecord
