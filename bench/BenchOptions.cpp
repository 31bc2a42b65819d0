#include "BenchOptions.h"

#include <stdexcept>

namespace {

const char usage[] =
    "usage: scaffolding-bench [--users N,N,...] [--runs R] [--rtt-ms MS,MS,...]\n"
    "                         [--methods tool,window,before,lower,naive] [--tool PATH]\n"
    "                         [--before-tool PATH] [--photo-kb KB,KB,...]\n"
    "--rtt-ms: round-trip times to add between the programs and the server (default 0:\n"
    "          direct); --before-tool: an earlier build of the tool, measured as 'before';\n"
    "--photo-kb: a photo column of that many KiB of random bytes in every Users row\n"
    "          (default 0: none); method 'window': the program's window for one press,\n"
    "          on the offscreen platform.\n"
    "Runs against the data source of scripts/with-testdb (SCAFFOLDING_TEST_*).";

[[noreturn]] void refuse(const QString &why)
{
    throw std::invalid_argument((why + QStringLiteral("\n") + QLatin1String(usage)).toStdString());
}

qint64 positive(const QString &text, const QString &option)
{
    bool ok = false;
    const qint64 n = text.toLongLong(&ok);
    if (!ok || n <= 0)
        refuse(option + QStringLiteral(" wants positive whole numbers, not '%1'").arg(text));
    return n;
}

// A photo is one value bound once and copied into every row; 64 MiB per row
// is far beyond any photo a Users table holds.
qint64 kibibytes(const QString &text, const QString &option)
{
    bool ok = false;
    const qint64 n = text.toLongLong(&ok);
    if (!ok || n < 0 || n > 64 * 1024)
        refuse(option + QStringLiteral(" wants KiB from 0 to 65536, not '%1'").arg(text));
    return n;
}

double milliseconds(const QString &text, const QString &option)
{
    bool ok = false;
    const double ms = text.toDouble(&ok);
    if (!ok || ms < 0 || ms > 10000)
        refuse(option + QStringLiteral(" wants milliseconds from 0 to 10000, not '%1'").arg(text));
    return ms;
}

SeedingMethod methodNamed(const QString &name)
{
    if (name == QLatin1String("tool"))
        return SeedingMethod::Tool;
    if (name == QLatin1String("window"))
        return SeedingMethod::Window;
    if (name == QLatin1String("before"))
        return SeedingMethod::ToolBefore;
    if (name == QLatin1String("lower"))
        return SeedingMethod::LowerBound;
    if (name == QLatin1String("naive"))
        return SeedingMethod::Naive;
    refuse(QStringLiteral("unknown method '%1'").arg(name));
}

} // namespace

BenchOptions BenchOptions::parse(const QStringList &arguments)
{
    BenchOptions options;
    options.toolProgram = QStringLiteral(SCAFFOLDING_PROGRAM);
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString &option = arguments.at(i);
        if (option == QLatin1String("--help"))
            refuse(QString());
        if (i + 1 >= arguments.size())
            refuse(option + QStringLiteral(" wants a value"));
        const QString value = arguments.at(++i);
        if (option == QLatin1String("--users")) {
            options.users.clear();
            for (const QString &n : value.split(u',', Qt::SkipEmptyParts))
                options.users.append(positive(n, option));
        } else if (option == QLatin1String("--runs")) {
            options.runs = int(positive(value, option));
        } else if (option == QLatin1String("--methods")) {
            options.methods.clear();
            for (const QString &name : value.split(u',', Qt::SkipEmptyParts))
                options.methods.append(methodNamed(name));
        } else if (option == QLatin1String("--rtt-ms")) {
            options.rttMs.clear();
            for (const QString &ms : value.split(u',', Qt::SkipEmptyParts))
                options.rttMs.append(milliseconds(ms, option));
        } else if (option == QLatin1String("--photo-kb")) {
            options.photoKb.clear();
            for (const QString &kb : value.split(u',', Qt::SkipEmptyParts))
                options.photoKb.append(kibibytes(kb, option));
        } else if (option == QLatin1String("--tool")) {
            options.toolProgram = value;
        } else if (option == QLatin1String("--before-tool")) {
            options.beforeProgram = value;
        } else if (option == QLatin1String("--dsn")) {
            options.dataSource = value;
        } else if (option == QLatin1String("--seed")) {
            if (value == QLatin1String("lower"))
                options.role = Role::LowerBoundChild;
            else if (value == QLatin1String("naive"))
                options.role = Role::NaiveChild;
            else
                refuse(QStringLiteral("--seed wants 'lower' or 'naive'"));
        } else {
            refuse(QStringLiteral("unknown option '%1'").arg(option));
        }
    }
    if (options.users.isEmpty() || options.methods.isEmpty() || options.rttMs.isEmpty() ||
        options.photoKb.isEmpty())
        refuse(QStringLiteral("nothing to measure"));
    if (options.methods.contains(SeedingMethod::ToolBefore) && options.beforeProgram.isEmpty())
        refuse(QStringLiteral("the method 'before' wants --before-tool PATH"));
    return options;
}
