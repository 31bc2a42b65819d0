#include "TestDatabase.h"
#include "TestServer.h"
#include "db/DbConnection.h"
#include "db/DbError.h"
#include "seeding/SettingsValues.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// A login of its own, so that the shared test login keeps its password.
const QString kRole = QStringLiteral("scaffold_persian");
const QString kPersianPassword = QStringLiteral(u"\u0631\u0645\u0632123");

// The settings file's bytes as iconv writes them, so that the file does not come
// from the code that reads it.
QByteArray iconv(const QString &encoding, const QString &text, QString *error)
{
    QProcess process;
    process.start(QStringLiteral("iconv"),
                  {QStringLiteral("-f"), QStringLiteral("UTF-8"), QStringLiteral("-t"), encoding});
    process.write(text.toUtf8());
    process.closeWriteChannel();
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        *error = QStringLiteral("iconv -t %1 failed: %2")
                     .arg(encoding, QString::fromLocal8Bit(process.readAllStandardError()));
        return {};
    }
    return process.readAllStandardOutput();
}

} // namespace

// A Persian password from settings files as Windows sites write them logs in
// to the real server.
class TestSettingsLogin : public QObject
{
    Q_OBJECT
  private Q_SLOTS:
    void initTestCase()
    {
        REQUIRE_TEST_DATABASE();
        TestDatabase db;
        QVERIFY2(db.isOpen(), qPrintable(db.lastError()));
        // The statement takes no parameters: the name and password are literals
        // without quotes of their own.
        QVERIFY2(db.exec(QStringLiteral("drop role if exists ") + kRole),
                 qPrintable(db.lastError()));
        QVERIFY2(
            db.exec(
                QStringLiteral("create role %1 login password '%2'").arg(kRole, kPersianPassword)),
            qPrintable(db.lastError()));
    }

    void cleanupTestCase()
    {
        if (!TestServer::running(nullptr))
            return;
        TestDatabase db;
        QVERIFY2(db.exec(QStringLiteral("drop role if exists ") + kRole),
                 qPrintable(db.lastError()));
    }

    void persianPasswordLogsIn_data()
    {
        QTest::addColumn<QString>("encoding");
        QTest::addColumn<QByteArray>("byteOrderMark");
        QTest::addColumn<QString>("lineEnd");
        QTest::newRow("Windows-1256") << QStringLiteral("CP1256") << QByteArray() << "\n";
        QTest::newRow("Notepad's Unicode: UTF-16 LE, BOM, CRLF")
            << QStringLiteral("UTF-16LE") << QByteArray("\xFF\xFE") << "\r\n";
    }
    void persianPasswordLogsIn()
    {
        REQUIRE_TEST_DATABASE();
        QFETCH(QString, encoding);
        QFETCH(QByteArray, byteOrderMark);
        QFETCH(QString, lineEnd);

        const QString text = QStringList{QStringLiteral("[Password]"),
                                         "Password=" + kPersianPassword,
                                         QStringLiteral("[UserName]"),
                                         "UserName=" + kRole,
                                         QStringLiteral("[ServerName]"),
                                         "ServerName=" + TestServer::dataSource(),
                                         QString()}
                                 .join(lineEnd);
        QString error;
        const QByteArray bytes = byteOrderMark + iconv(encoding, text, &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));

        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("RerAzeViv.ini"));
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            QCOMPARE(file.write(bytes), bytes.size());
        }

        // The password is proven by the login itself; who came, and where, the
        // server tells the test's own session.
        TestDatabase admin;
        QVERIFY2(admin.isOpen(), qPrintable(admin.lastError()));
        QString sessions;
        try {
            const auto connection = DbConnection::open(
                *SettingsValues::read(std::filesystem::path(path.toStdU16String()))
                     .connectionTerms("ZevuvezAdeVI"));
            sessions = admin
                           .scalar(QStringLiteral("select string_agg(datname, ',') from "
                                                  "pg_stat_activity where usename = ?"),
                                   {kRole})
                           .toString();
        } catch (const DbError &e) {
            QFAIL(e.what());
        }
        QCOMPARE(sessions, QStringLiteral("ZevuvezAdeVI"));
    }
};

QTEST_GUILESS_MAIN(TestSettingsLogin)
#include "tst_settingslogin.moc"
