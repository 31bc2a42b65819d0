#include "ChildRun.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>

namespace {

QString measureProgram()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/bench-measure");
}

QString tail(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    return QString::fromLocal8Bit(bytes.right(2000)).trimmed();
}

} // namespace

ChildCost runMeasured(const QString &program, const QStringList &arguments, const QString &workDir)
{
    const QString outputPath = QDir(workDir).filePath(QStringLiteral("run-output.txt"));
    QProcess measure;
    measure.start(measureProgram(), QStringList{workDir, outputPath, program} + arguments);
    ChildCost cost;
    if (!measure.waitForFinished(-1) || measure.exitCode() != 0) {
        cost.failure = QStringLiteral("bench-measure failed: ") +
                       QString::fromLocal8Bit(measure.readAllStandardError()).trimmed();
        return cost;
    }
    // "exit <code> wall <s> user <s> sys <s> maxrss_kib <n>"
    const QStringList f = QString::fromLatin1(measure.readAllStandardOutput()).split(u' ');
    if (f.size() < 10) {
        cost.failure = QStringLiteral("bench-measure gave no figures");
        return cost;
    }
    const int exitCode = f.at(1).toInt();
    cost.wallSeconds = f.at(3).toDouble();
    cost.cpuSeconds = f.at(5).toDouble() + f.at(7).toDouble();
    cost.peakRssMiB = f.at(9).trimmed().toDouble() / 1024.0;
    cost.ok = exitCode == 0;
    if (!cost.ok)
        cost.failure = QStringLiteral("exit code %1: %2").arg(exitCode).arg(tail(outputPath));
    return cost;
}
