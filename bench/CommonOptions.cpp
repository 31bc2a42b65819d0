#include "CommonOptions.h"

#include <stdexcept>

OptionReader::OptionReader(const char *usage, qint64 mostCount)
    : m_usage(usage), m_mostCount(mostCount)
{}

void OptionReader::read(const QStringList &arguments, CommonOptions &options,
                        const MoreOptions &more) const
{
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString &option = arguments.at(i);
        if (option == QLatin1String("--help"))
            refuse(QString());
        if (i + 1 >= arguments.size())
            refuse(option + QStringLiteral(" wants a value"));
        const QString value = arguments.at(++i);
        if (option == QLatin1String("--users")) {
            options.users = list(value, [&](const QString &n) { return positive(n, option); });
        } else if (option == QLatin1String("--runs")) {
            options.runs = int(positive(value, option));
        } else if (option == QLatin1String("--rtt-ms")) {
            options.rttMs =
                list(value, [&](const QString &ms) { return milliseconds(ms, option); });
        } else if (option == QLatin1String("--tool")) {
            options.toolProgram = value;
        } else if (option == QLatin1String("--before-tool")) {
            options.beforeProgram = value;
        } else if (!more || !more(option, value)) {
            refuse(QStringLiteral("unknown option '%1'").arg(option));
        }
    }
    if (options.users.isEmpty() || options.rttMs.isEmpty())
        refuse(QStringLiteral("nothing to measure"));
}

void OptionReader::refuse(const QString &why) const
{
    throw std::invalid_argument((why + u'\n' + QLatin1String(m_usage)).toStdString());
}

qint64 OptionReader::positive(const QString &text, const QString &option) const
{
    if (m_mostCount > 0)
        return whole(text, option, 1, m_mostCount, QStringLiteral("whole numbers"));
    bool ok = false;
    const qint64 n = text.toLongLong(&ok);
    if (!ok || n <= 0)
        refuse(option + QStringLiteral(" wants positive whole numbers, not '%1'").arg(text));
    return n;
}

qint64 OptionReader::whole(const QString &text, const QString &option, qint64 least, qint64 most,
                           const QString &what) const
{
    bool ok = false;
    const qint64 n = text.toLongLong(&ok);
    if (!ok || n < least || n > most)
        refuse(option + QStringLiteral(" wants %1 from %2 to %3, not '%4'")
                            .arg(what, QString::number(least), QString::number(most), text));
    return n;
}

double OptionReader::milliseconds(const QString &text, const QString &option) const
{
    bool ok = false;
    const double ms = text.toDouble(&ok);
    if (!ok || ms < 0 || ms > 10000)
        refuse(option + QStringLiteral(" wants milliseconds from 0 to 10000, not '%1'").arg(text));
    return ms;
}
