#include "BenchOptions.h"

namespace {

const char usage[] =
    "usage: scaffolding-bench [--users N,N,...] [--runs R] [--rtt-ms MS,MS,...]\n"
    "                         [--methods tool,window,before,lower,naive] [--tool PATH]\n"
    "                         [--before-tool PATH] [--photo-kb KB,KB,...]\n"
    "                         [--target postgresql|tsql]\n"
    "--rtt-ms: round-trip times to add between the programs and the server (default 0:\n"
    "          direct); --before-tool: an earlier build of the tool, measured as 'before';\n"
    "--photo-kb: a photo column of that many KiB of random bytes in every Users row\n"
    "          (default 0: none); method 'window': the program's window for one press,\n"
    "          on the offscreen platform.\n"
    "--target postgresql (the default) runs against the data source of scripts/with-testdb\n"
    "          (SCAFFOLDING_TEST_*); --target tsql against the T-SQL server of\n"
    "          scripts/bench-tsql (SCAFFOLDING_TSQL_*) through FreeTDS, by default with\n"
    "          --methods tool,lower and without photos.";

BenchTarget targetNamed(const OptionReader &reader, const QString &name)
{
    for (const BenchTarget target : {BenchTarget::PostgreSql, BenchTarget::Tsql}) {
        if (name == Target::name(target))
            return target;
    }
    reader.refuse(QStringLiteral("--target wants 'postgresql' or 'tsql', not '%1'").arg(name));
}

SeedingMethod methodNamed(const OptionReader &reader, const QString &name)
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
    reader.refuse(QStringLiteral("unknown method '%1'").arg(name));
}

} // namespace

BenchOptions BenchOptions::parse(const QStringList &arguments)
{
    const OptionReader reader(usage);
    BenchOptions options;
    bool methodsGiven = false;
    const auto more = [&](const QString &option, const QString &value) {
        if (option == QLatin1String("--methods")) {
            options.methods = OptionReader::list(
                value, [&](const QString &name) { return methodNamed(reader, name); });
            methodsGiven = true;
        } else if (option == QLatin1String("--target")) {
            options.target = targetNamed(reader, value);
        } else if (option == QLatin1String("--photo-kb")) {
            // A photo is one value bound once and copied into every row; 64 MiB
            // per row is far beyond any photo a Users table holds.
            options.photoKb = OptionReader::list(value, [&](const QString &kb) {
                return reader.whole(kb, option, 0, 64 * 1024, QStringLiteral("KiB"));
            });
        } else if (option == QLatin1String("--seed")) {
            if (value == QLatin1String("lower"))
                options.role = Role::LowerBoundChild;
            else if (value == QLatin1String("naive"))
                options.role = Role::NaiveChild;
            else
                reader.refuse(QStringLiteral("--seed wants 'lower' or 'naive'"));
        } else {
            return false;
        }
        return true;
    };
    reader.read(arguments, options.common, more);
    if (options.target == BenchTarget::Tsql) {
        if (!methodsGiven)
            options.methods = {SeedingMethod::Tool, SeedingMethod::LowerBound};
        if (options.photoKb != QList<qint64>{0})
            reader.refuse(QStringLiteral("--photo-kb is for the PostgreSQL target only"));
        for (const qint64 users : std::as_const(options.common.users)) {
            if (users > BenchTexts::Tsql::mostUsers)
                reader.refuse(QStringLiteral("--users: at most %1 on a T-SQL server, not %2")
                                  .arg(BenchTexts::Tsql::mostUsers)
                                  .arg(users));
        }
    }
    if (options.methods.isEmpty() || options.photoKb.isEmpty())
        reader.refuse(QStringLiteral("nothing to measure"));
    if (options.methods.contains(SeedingMethod::ToolBefore) &&
        options.common.beforeProgram.isEmpty())
        reader.refuse(QStringLiteral("the method 'before' wants --before-tool PATH"));
    return options;
}
