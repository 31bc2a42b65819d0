#include "app/BoxTexts.h"

QString exceptionBoxText(const QString &message)
{
    if (!message.isEmpty() && message.back().unicode() > u'.')
        return message + u'.';
    return message;
}

QString startupErrorText(const QString &kind, const QString &module, quintptr address,
                         const QString &message)
{
    QString text = message;
    if (!text.endsWith(u'.'))
        text += u'.';
    const QString hex = QString::number(quint32(address), 16).toUpper().rightJustified(8, u'0');
    return QStringLiteral("Exception %1 in module %2 at %3.\n%4\n").arg(kind, module, hex, text);
}
