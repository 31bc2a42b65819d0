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

void bind(DbComponent &component, const QVariant &userid, const Pictures &pictures)
{
    component.setParameter(userIdParameter, userid);
    component.loadParameterFromBlock(QStringLiteral("BMP"), pictures.bmp);
    component.loadParameterFromBlock(QStringLiteral("JPG"), pictures.jpg);
    component.loadParameterFromBlock(QStringLiteral("JPGGray"), pictures.jpgGray);
    component.setParameter(QStringLiteral("objname"), name);
    component.setParameter(QStringLiteral("Caption"), caption);
    component.setParameter(QStringLiteral("GroupID"), QVariant::fromValue<qint16>(groupId));
    component.setParameter(QStringLiteral("ShortKey"), emptyText());
    component.setParameter(QStringLiteral("ShortKeyPass"), false);
    component.setParameter(QStringLiteral("IsDesktop"), true);
    component.setParameter(QStringLiteral("Enabled"), true);
}

} // namespace ObjectRecord
