#include "BenchDatabase.h"

#include "BenchStatements.h"
#include "BenchTexts.h"
#include "TestServer.h"
#include "base/Utf.h"
#include "db/ConnectionTerms.h"
#include "db/DbError.h"
#include "settings/ConnectionString.h"

#include <QFile>
#include <QRandomGenerator>

#include <sql.h>
#include <sqlext.h>
#include <unistd.h>

BenchDatabase::BenchDatabase() : BenchDatabase(connectionString(), BenchTexts::postgresql) {}

BenchDatabase::BenchDatabase(const QString &connectionString, const BenchDialect &texts)
    : m_texts(texts),
      m_connection(DbConnection::open(ConnectionTerms::parse(connectionString.toStdString())))
{}

QString BenchDatabase::connectionString(const QString &dataSource)
{
    return TestServer::connectionString(
        TestServer::password(), dataSource.isEmpty() ? TestServer::dataSource() : dataSource);
}

QString BenchDatabase::connectionStringFrom(const QString &settingsFile)
{
    // Through UTF-16: QString::fromStdString drops a U+FEFF at the start.
    return QStringView(Utf::toUtf16(BuildConnectionString(
                           std::filesystem::path(settingsFile.toStdU16String()), "ZevuvezAdeVI")))
        .toString();
}

void BenchDatabase::exec(const QString &sql, const QVariantList &values)
{
    runStatement(*m_connection, sql, values);
}

QVariantList BenchDatabase::firstRow(const QString &sql)
{
    const QList<QVariantList> rows = runStatement(*m_connection, sql);
    if (rows.isEmpty())
        throw DbError("No row came back for: " + sql.toStdString());
    return rows.first();
}

namespace {

// Random bytes, so that the server's compression cannot shrink the photos;
// the same bytes every time, so that every run stores the same.
QByteArray photoBytes(qint64 kb)
{
    QByteArray bytes(kb * 1024, Qt::Uninitialized);
    QRandomGenerator generator(0x5ca7f01d);
    for (char &byte : bytes)
        byte = char(generator.generate() & 0xff);
    return bytes;
}

} // namespace

void BenchDatabase::prepare(qint64 users, qint64 photoKb)
{
    for (const QString &text : m_texts.emptyTables)
        exec(text);
    if (photoKb == 0) {
        exec(m_texts.fillUsers, {QVariant(users)});
        return;
    }
    if (!m_photoColumn) {
        exec(BenchTexts::addPhotoColumn);
        m_photoColumn = true;
    }
    exec(BenchTexts::fillUsersWithPhotos, {photoBytes(photoKb), QVariant(users)});
}

qint64 BenchDatabase::usersBytes()
{
    return firstRow(BenchTexts::usersBytes).value(0).toLongLong();
}

BenchDatabase::Written BenchDatabase::writtenTo(const QString &countingText)
{
    const QVariantList row = firstRow(countingText);
    return {row.value(0).toLongLong(), row.value(1).toLongLong()};
}

QString BenchDatabase::serverVersion()
{
    try {
        return firstRow(BenchTexts::serverVersion).value(0).toString();
    } catch (const DbError &) {
        return QStringLiteral("unknown");
    }
}

QString BenchDatabase::serverDescription()
{
    try {
        return firstRow(m_texts.serverDescription).value(0).toString();
    } catch (const DbError &) {
        return QStringLiteral("an unknown server");
    }
}

QString BenchDatabase::driverDescription()
{
    const SQLHDBC dbc = m_connection->handle();
    QStringList parts;
    for (const SQLUSMALLINT info : {SQLUSMALLINT(SQL_DRIVER_NAME), SQLUSMALLINT(SQL_DRIVER_VER)}) {
        SQLCHAR text[256] = {};
        SQLSMALLINT length = 0;
        if (dbc && SQL_SUCCEEDED(SQLGetInfo(dbc, info, text, SQLSMALLINT(sizeof text), &length)))
            parts.append(QString::fromLatin1(reinterpret_cast<const char *>(text)));
    }
    return parts.isEmpty() ? QStringLiteral("an unknown ODBC driver") : parts.join(u' ');
}

namespace {

// Fields of /proc/<pid>/stat after the command name, which may hold blanks.
QList<QByteArray> statFields(qint64 pid)
{
    QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray stat = file.readAll();
    return stat.mid(stat.lastIndexOf(')') + 2).split(' ');
}

// Whether the process is one of a PostgreSQL server's (Babelfish's are):
// another server's session id may be no process id at all.
bool isPostgresProcess(qint64 pid)
{
    QFile file(QStringLiteral("/proc/%1/comm").arg(pid));
    return file.open(QIODevice::ReadOnly) && file.readAll().startsWith("postgres");
}

} // namespace

double BenchDatabase::serverCpuSeconds()
{
    if (m_postmaster == 0) {
        // The benchmark's own session process is a child of the server's main one.
        try {
            const qint64 backend = firstRow(m_texts.sessionProcess).value(0).toLongLong();
            const QList<QByteArray> fields = statFields(backend);
            m_postmaster =
                fields.size() > 1 && isPostgresProcess(backend) ? fields.at(1).toLongLong() : -1;
        } catch (const DbError &) {
            m_postmaster = -1;
        }
    }
    // Fields 16 and 17 of stat (here 13 and 14): the waited-for children's
    // user and system time, in clock ticks.
    const QList<QByteArray> fields = statFields(m_postmaster);
    if (m_postmaster <= 0 || fields.size() < 15)
        return -1;
    return double(fields.at(13).toLongLong() + fields.at(14).toLongLong()) /
           double(sysconf(_SC_CLK_TCK));
}
