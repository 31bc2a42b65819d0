#include "HeadlessProgram.h"

#include "BoxTexts.h"
#include "CarriedPictures.h"
#include "DbCommand.h"
#include "DbQuery.h"
#include "PictureHolder.h"
#include "SetScaffolding.h"
#include "WorkDir.h"

#include <QCoreApplication>

#include <cstdio>
#include <unistd.h>

namespace {

void print(std::FILE *stream, const QString &text)
{
    std::fputs(text.toLocal8Bit().constData(), stream);
    std::fflush(stream);
}

// The same parts the window holds, under the same names, with no window.
struct HeadlessParts
{
    PictureHolder Scaffolding;
    DbCommand ADOCommand1{QStringLiteral("ADOCommand1")};
    PictureHolder ScaffoldingGray;
    PictureHolder ScaffoldingBmp;
    DbQuery ADOQuery1{QStringLiteral("ADOQuery1")};
    DbQuery ADOQuery2{QStringLiteral("ADOQuery2")};

    HeadlessParts()
    {
        LoadCarriedPictures(Scaffolding, ScaffoldingGray, ScaffoldingBmp);
        InitWorkDir();
        HandOutConnectionString(ADOCommand1, ADOQuery1, ADOQuery2);
    }

    SeedingTargets targets()
    {
        return {ADOCommand1, ADOQuery1, ADOQuery2, Scaffolding, ScaffoldingGray, ScaffoldingBmp};
    }
};

QString planText(const SeedingPlan &plan)
{
    if (plan.alreadyThere)
        return SeedingResultMessage(SeedingResult::AlreadyThere);
    return QStringLiteral("Scaffolding is missing: %1 %2 would receive it in ObjectTbl and "
                          "BackObjectTbl.")
        .arg(plan.users)
        .arg(plan.users == 1 ? QStringLiteral("user") : QStringLiteral("users"));
}

} // namespace

int RunHeadlessProgram(int &argc, char **argv, CommandLine::Mode mode)
{
    QCoreApplication app(argc, argv);
    const bool showProgress = isatty(fileno(stderr)) == 1;
    bool progressShown = false;
    try {
        HeadlessParts parts;
        if (mode == CommandLine::Mode::Check) {
            print(stdout, planText(CheckScaffolding(parts.targets())) + u'\n');
            return 0;
        }
        SeedingProgress progress;
        if (showProgress) {
            progress = [&progressShown](qsizetype done, qsizetype total) {
                print(stderr, QStringLiteral("\rSeeding users: %1/%2").arg(done).arg(total));
                progressShown = true;
            };
        }
        const SeedingResult result = SetScaffolding(parts.targets(), progress);
        if (progressShown)
            print(stderr, QStringLiteral("\n"));
        print(stdout, SeedingResultMessage(result) + u'\n');
        return 0;
    } catch (const std::exception &error) {
        if (progressShown)
            print(stderr, QStringLiteral("\n"));
        print(stderr, ExceptionBoxText(QString::fromUtf8(error.what())) + u'\n');
        return 1;
    }
}
