#pragma once

#include "BenchTexts.h"
#include "db/DbConnection.h"

#include <QString>
#include <QVariantList>

#include <memory>

// The benchmark's own connection to the throwaway database, or to the
// server of another dialect: empties and fills the tables between runs and
// reads what a run wrote.
class BenchDatabase
{
  public:
    struct Written
    {
        qint64 rows = 0;
        qint64 pictureBytes = 0;
    };

    // The test database. Throws DbError when the data source cannot be reached.
    BenchDatabase();
    // The server that `connectionString` leads to, spoken to in `texts`.
    BenchDatabase(const QString &connectionString, const BenchDialect &texts);

    // Empty ObjectTbl and BackObjectTbl, and `users` rows in Users, each
    // with `photoKb` KiB of random bytes in a column "photo" when not 0 (the
    // column is added the first time; later rows without a photo leave it null).
    // Photos are for the test database only.
    void prepare(qint64 users, qint64 photoKb = 0);
    // Users' size on disk, on the test database.
    qint64 usersBytes();
    Written writtenTo(const QString &countingText);
    // The test database's version.
    QString serverVersion();
    // The server's product and version, "PostgreSQL 15.18 (...)".
    QString serverDescription();
    // The ODBC driver's file and version, as it reports them.
    QString driverDescription();
    // CPU seconds (user + system) that the server's ended processes have
    // used so far: the server runs on this machine, and a session's process
    // ends with its connection, so the growth over a run is the run's server
    // work (plus any background worker that ended meanwhile). -1 when the
    // server's process cannot be read, or is no PostgreSQL process.
    double serverCpuSeconds();

    // The connection string to the test database's data source, or to
    // `dataSource` when given.
    static QString connectionString(const QString &dataSource = {});
    // The connection string that the tool builds from `settingsFile`.
    static QString connectionStringFrom(const QString &settingsFile);

  private:
    void exec(const QString &sql, const QVariantList &values = {});
    // Throws DbError when the statement fails or gives no row.
    QVariantList firstRow(const QString &sql);
    const BenchDialect &m_texts;
    qint64 m_postmaster = 0;
    bool m_photoColumn = false;

    std::shared_ptr<DbConnection> m_connection;
};
