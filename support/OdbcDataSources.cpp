/*
 * Reads the ini file that ODBCINI names and builds an extended copy of it for a test.
 * addLocalSource() takes the driver from driverOf() and hands one new section to addSources(),
 * which writes the copy and points ODBCINI there. The environment variable is the only state, so
 * later calls build on earlier ones.
 */
#include "OdbcDataSources.h"

#include "TestServer.h"

#include <QDir>
#include <QFile>

namespace OdbcDataSources {

namespace {

QByteArray currentSources(QString *error)
{
    QFile file(qEnvironmentVariable("ODBCINI"));
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("ODBCINI names no data sources ('%1'); run the test under "
                                "scripts/with-testdb")
                     .arg(file.fileName());
        return {};
    }
    return file.readAll();
}

} // namespace

QString driverOf(const QString &source)
{
    // The error is dropped here: an unreadable file gives no lines, so the result is empty as for
    // a missing source.
    QString error;
    const QByteArray sources = currentSources(&error);
    const QString header = u'[' + source + u']';
    bool inSource = false;
    for (const QString &line : QString::fromUtf8(sources).split(u'\n')) {
        if (line.startsWith(u'['))
            inSource = line.trimmed() == header;
        else if (inSource && line.startsWith(QStringLiteral("Driver"), Qt::CaseInsensitive))
            return line.section(u'=', 1).trimmed();
    }
    return {};
}

QString addSources(const QString &folder, const QByteArray &entries)
{
    QString error;
    // Read whole before the copy is opened: on a second call with the same folder, ODBCINI already
    // names that file, and opening it for writing empties it.
    const QByteArray sources = currentSources(&error);
    if (!error.isEmpty())
        return error;
    QFile copy(QDir(folder).filePath(QStringLiteral("odbc.ini")));
    if (!copy.open(QIODevice::WriteOnly) || copy.write(sources + '\n' + entries) < 0)
        return QStringLiteral("cannot write %1: %2").arg(copy.fileName(), copy.errorString());
    // Closed first, so the text is flushed before ODBCINI names the file.
    copy.close();
    qputenv("ODBCINI", QFile::encodeName(copy.fileName()));
    return {};
}

QString addLocalSource(const QString &folder, const QString &name, int port)
{
    const QString driver = driverOf(TestServer::dataSource());
    if (driver.isEmpty())
        return QStringLiteral("ODBCINI names no driver for the data source %1")
            .arg(TestServer::dataSource());
    return addSources(folder, QStringLiteral("[%1]\nDriver=%2\nServername=127.0.0.1\nPort=%3\n"
                                             "Database=ZevuvezAdeVI\n")
                                  .arg(name, driver)
                                  .arg(port)
                                  .toUtf8());
}

} // namespace OdbcDataSources
