#include "app/CheckReport.h"

#include <cmath>

namespace {

// The tool's time per thousand users on our benchmark (bench/README.md, with
// PostgreSQL on the same machine), rounded up. A real server over a network,
// busy with its own work, takes longer: the text says it is an estimate.
constexpr double secondsPerThousandUsers = 1.5;

} // namespace

QString missingObjectText(qsizetype users)
{
    return QStringLiteral("Scaffolding is missing: %1 %2 would receive it in ObjectTbl and "
                          "BackObjectTbl.")
        .arg(users)
        .arg(users == 1 ? QStringLiteral("user") : QStringLiteral("users"));
}

QString expectedDurationText(qsizetype users)
{
    const double seconds = double(users) * secondsPerThousandUsers / 1000.0;
    QString duration;
    if (seconds < 1.0)
        duration = QStringLiteral("under a second");
    else if (seconds < 120.0)
        duration = QStringLiteral("about %1 s").arg(qint64(std::ceil(seconds)));
    else
        duration = QStringLiteral("about %1 min").arg(qint64(std::ceil(seconds / 60.0)));
    return QStringLiteral("Expected duration: %1 (an estimate from our benchmark, %2 s per 1,000 "
                          "users; a slower or busier server takes longer).")
        .arg(duration)
        .arg(secondsPerThousandUsers, 0, 'f', 1);
}
