#include "DriverMessages.h"

#include <QRegularExpression>
#include <QSqlError>
#include <QtGlobal>

#include <mutex>

namespace {

QtMessageHandler previousHandler = nullptr;

bool comesFromSqlDriver(const QMessageLogContext &context, const QString &message)
{
    if (context.category && qstrncmp(context.category, "qt.sql", 6) == 0)
        return true;
    QStringView text(message);
    if (text.startsWith(u'"'))
        text = text.mid(1);
    return text.startsWith(u"QODBC");
}

void filterSqlDriverMessages(QtMsgType type, const QMessageLogContext &context,
                             const QString &message)
{
    if (type != QtFatalMsg && comesFromSqlDriver(context, message))
        return;
    if (previousHandler)
        previousHandler(type, context, message);
}

const QString blotted = QStringLiteral("****");
constexpr qsizetype shortestSecretToBlot = 4;

} // namespace

void silenceSqlDriverWarnings()
{
    static std::once_flag installed;
    std::call_once(installed,
                   [] { previousHandler = qInstallMessageHandler(filterSqlDriverMessages); });
}

// Drivers repeat a record now and then (FreeTDS gives "Unable to connect"
// twice); Qt joins the records with blanks, each starting with "[driver]".
QString withoutRepeatedRecords(const QString &text)
{
    static const QRegularExpression recordStart(QStringLiteral("\\s+(?=\\[)"));
    const QStringList records = text.split(recordStart);
    QStringList kept;
    for (const QString &record : records) {
        if (!kept.contains(record))
            kept.append(record);
    }
    return kept.size() == records.size() ? text : kept.join(u' ');
}

QString cleanDriverText(QString text, const QString &secret)
{
    text = withoutRepeatedRecords(text);
    if (secret.size() >= shortestSecretToBlot)
        text.replace(secret, blotted);
    while (!text.isEmpty() && (text.back().isSpace() || text.back() == u'.'))
        text.chop(1);
    return text;
}

QString driverErrorText(const QSqlError &error, const QString &secret)
{
    QString text = error.databaseText().trimmed();
    if (text.isEmpty())
        text = error.driverText().trimmed();
    if (text.isEmpty())
        text = QStringLiteral("The database driver reported a failure without describing it");
    return cleanDriverText(text, secret);
}
