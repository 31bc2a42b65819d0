#include "FreeTdsSetup.h"
#include "SettingsFolder.h"
#include "TdsCases.h"
#include "TdsEndpoint.h"
#include "ToolRun.h"

#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

using namespace Qt::StringLiterals;

namespace {

using namespace TdsCases;
using Outcome = ToolRun::Outcome;

// The real program, run as an administrator runs it from a shell, in a folder
// holding its settings file, without a display.
Outcome runTool(const QByteArray &settings, const QString &option)
{
    const SettingsFolder folder(settings);
    return ToolRun::run(folder.path(), {option});
}

// The program as the login "seeder" that the endpoint accepts, on its port.
Outcome runAsSeeder(const TdsEndpoint &endpoint, const QString &option)
{
    return runTool(
        tdsSettingsFile("seeder", "S3cret!", QStringLiteral("127.0.0.1,%1").arg(endpoint.port())),
        option);
}

bool isUnicodeText(std::uint8_t wireType)
{
    return wireType == 0xE7 || wireType == 0xEF || wireType == 0x63; // NVARCHAR, NCHAR, NTEXT
}

QString kindName(TdsStatement::Kind kind)
{
    switch (kind) {
    case TdsStatement::Kind::Batch:
        return QStringLiteral("batch");
    case TdsStatement::Kind::Rpc:
        return QStringLiteral("RPC");
    case TdsStatement::Kind::TransactionManager:
        return QStringLiteral("transaction request");
    }
    return {};
}

void show(const QList<TdsStatement> &statements)
{
    for (const TdsStatement &s : statements) {
        qInfo("%s %s: %s", qPrintable(kindName(s.kind)), qPrintable(s.procedure),
              qPrintable(s.text));
        if (!s.parameterDefinitions.isEmpty())
            qInfo("    declared: %s", qPrintable(s.parameterDefinitions));
        for (const TdsParameter &p : s.parameters)
            qInfo("    %s %s = %s", qPrintable(p.name), qPrintable(p.typeName),
                  qPrintable(p.value.toString()));
        if (!s.note.isEmpty())
            qInfo("    %s", qPrintable(s.note));
    }
}

bool setsIsolationSerializable(const TdsStatement &s)
{
    static const QRegularExpression set(
        QStringLiteral("^\\s*SET\\s+TRANSACTION\\s+ISOLATION\\s+LEVEL\\s+SERIALIZABLE\\s*;?\\s*$"),
        QRegularExpression::CaseInsensitiveOption);
    if (s.kind == TdsStatement::Kind::Batch)
        return set.match(s.text).hasMatch();
    return s.kind == TdsStatement::Kind::TransactionManager &&
           s.text.contains(QLatin1StringView("SERIALIZABLE"));
}

// Neither reads nor writes: session options and transaction requests.
bool touchesNoTable(const TdsStatement &s)
{
    return s.kind == TdsStatement::Kind::TransactionManager ||
           (s.kind == TdsStatement::Kind::Batch &&
            s.text.trimmed().startsWith(QLatin1StringView("SET "), Qt::CaseInsensitive));
}

// The session runs its transaction by T-SQL: implicit transactions, so that
// no statement runs outside the run's transaction, and XACT_ABORT.
bool beginsImplicitTransactions(const TdsStatement &s)
{
    return s.kind == TdsStatement::Kind::Batch &&
           s.text.contains(QLatin1StringView("SET IMPLICIT_TRANSACTIONS ON"),
                           Qt::CaseInsensitive) &&
           s.text.contains(QLatin1StringView("SET XACT_ABORT ON"), Qt::CaseInsensitive);
}

} // namespace

// `set-scaffolding --run` and `--check` against the TDS endpoint through the
// real FreeTDS driver.
class TestTdsRun : public QObject
{
    Q_OBJECT

    QTemporaryDir odbcFolder;

  private Q_SLOTS:
    void initTestCase()
    {
        const QString why = ensureFreeTdsRegistered(odbcFolder.path());
        QVERIFY2(why.isEmpty(), qPrintable(why));
    }

    void refusedLoginIsTheServersText()
    {
        const QString password = QStringLiteral("Wr0ng;Pa\"ss-7");
        TdsEndpoint endpoint(TdsEndpoint::Logins::Refuse);
        QVERIFY2(endpoint.listen(), qPrintable(endpoint.errorString()));
        const Outcome run =
            runTool(tdsSettingsFile("seeder", password.toUtf8(),
                                    QStringLiteral("127.0.0.1,%1").arg(endpoint.port())),
                    QStringLiteral("--run"));
        qInfo("stderr: %s", qPrintable(run.err.trimmed()));
        QCOMPARE(run.exitCode, 1);
        QCOMPARE(run.out, QString());
        // The server's own reason first, not the driver's generic record.
        QVERIFY2(serverTextComesFirst(run.err, QStringLiteral("ADOQuery2"),
                                      QStringLiteral("Login failed for user 'seeder'")),
                 qPrintable(run.err));
        QVERIFY2(!run.err.contains(password), qPrintable(run.err));
        QVERIFY2(!run.err.contains(QStringLiteral("PWD="), Qt::CaseInsensitive),
                 qPrintable(run.err));
        // One login, and no second try after the refusal.
        QCOMPARE(endpoint.connections(), 1);
        QCOMPARE(endpoint.logins().size(), 1);
        QCOMPARE(endpoint.logins()[0].password, password);
    }

    // What reaches the server first after the login: the serializable isolation,
    // then the existence check with the object's name as a Unicode parameter.
    // Users is empty on the endpoint, so the run ends there with nothing to seed.
    void firstStatementsAfterTheLogin_data()
    {
        QTest::addColumn<QString>("option");
        QTest::newRow("--run") << QStringLiteral("--run");
        QTest::newRow("--check") << QStringLiteral("--check");
    }
    void firstStatementsAfterTheLogin()
    {
        QFETCH(QString, option);
        TdsEndpoint endpoint(TdsEndpoint::Logins::Accept);
        QVERIFY2(endpoint.listen(), qPrintable(endpoint.errorString()));
        const Outcome run = runAsSeeder(endpoint, option);
        const QList<TdsStatement> statements = endpoint.statements();
        show(statements);
        qInfo("stderr: %s", qPrintable(run.err.trimmed()));
        // Users is empty: the check finds nothing and there is no one to seed.
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(endpoint.logins().size(), 1);

        qsizetype isolation = -1;
        qsizetype implicit = -1;
        qsizetype check = -1;
        for (qsizetype i = 0; i < statements.size() && check < 0; ++i) {
            if (isolation < 0 && setsIsolationSerializable(statements[i]))
                isolation = i;
            else if (implicit < 0 && beginsImplicitTransactions(statements[i]))
                implicit = i;
            else if (!touchesNoTable(statements[i]))
                check = i;
        }
        QVERIFY2(isolation >= 0, "the serializable isolation never reached the server");
        QVERIFY2(implicit >= 0, "implicit transactions were never asked for");
        QVERIFY2(check >= 0, "no statement reached the server");
        QVERIFY2(isolation < check, "the isolation came after the first statement");
        QVERIFY2(implicit < check, "implicit transactions came after the first statement");
        // The driver's own transaction requests are not used: a server that
        // ends such a transaction leaves what follows to commit on its own.
        for (const TdsStatement &s : statements)
            QVERIFY2(s.kind != TdsStatement::Kind::TransactionManager, qPrintable(s.text));

        const TdsStatement &first = statements[check];
        QVERIFY2(first.text.contains(QStringLiteral("ObjectTbl"), Qt::CaseInsensitive) &&
                     first.text.contains(QStringLiteral("objname"), Qt::CaseInsensitive),
                 qPrintable(first.text));
        QVERIFY2(!first.text.contains(QStringLiteral("Scaffolding")),
                 "the object's name is in the text, not bound as a parameter");
        QList<TdsParameter> named;
        for (const TdsParameter &p : first.parameters) {
            if (p.value.toString() == u"Scaffolding" ||
                p.value.toByteArray() == QByteArrayLiteral("Scaffolding"))
                named.append(p);
        }
        QCOMPARE(named.size(), 1);
        QVERIFY2(isUnicodeText(named[0].wireType),
                 qPrintable(QStringLiteral("'Scaffolding' arrived as %1").arg(named[0].typeName)));
        QCOMPARE(named[0].value.typeId(), QMetaType::QString);
        QVERIFY2(!first.parameterDefinitions.contains(
                     QRegularExpression(QStringLiteral("\\b(VAR)?CHAR\\b|\\bTEXT\\b"),
                                        QRegularExpression::CaseInsensitiveOption)),
                 qPrintable(first.parameterDefinitions));

        // Nothing was written for no users.
        QCOMPARE(endpoint.inserts().size(), 0);
        for (const TdsStatement &s : statements)
            QVERIFY2(!s.text.contains(QStringLiteral("insert"), Qt::CaseInsensitive),
                     qPrintable(s.text));
    }

    // A whole run through FreeTDS: for each user ObjectTbl's row, then
    // BackObjectTbl's, in the order of Users, every value exactly as the
    // program holds it, in one transaction that is committed once. FreeTDS
    // takes the seeding's batch of both inserts with an array of values
    // (several sp_execute in one request), and DbCommand's first runs of users
    // alternate between that and one insert at a time: 11 and 23 users take
    // both ways, 23 the array twice.
    void wholeRunCrossesTheWire_data()
    {
        QTest::addColumn<int>("users");
        QTest::newRow("one user") << 1;
        QTest::newRow("one full array") << 10;
        QTest::newRow("an array, then one at a time") << 11;
        QTest::newRow("array, one at a time, array") << 23;
        QTest::newRow("both ways twice, then a short array") << 43;
    }
    void wholeRunCrossesTheWire()
    {
        QFETCH(int, users);
        const QList<qint32> ids = descendingIds(users);
        TdsEndpoint endpoint(TdsEndpoint::Logins::Accept);
        QVERIFY2(endpoint.listen(), qPrintable(endpoint.errorString()));
        endpoint.setUsers(ids);
        const Outcome run = runAsSeeder(endpoint, QStringLiteral("--run"));
        QVERIFY2(run.exitCode == 0, qPrintable(run.err));
        QCOMPARE(run.out, QStringLiteral("Completed!\n"));

        const QList<TdsInsert> rows = endpoint.inserts();
        QCOMPARE(rows.size(), 2 * ids.size());
        for (qsizetype i = 0; i < rows.size(); ++i) {
            const TdsInsert &row = rows[i];
            const QString where = QStringLiteral("row %1 (request %2)").arg(i).arg(row.request);
            QVERIFY2(row.table == (i % 2 == 0 ? u"ObjectTbl" : u"BackObjectTbl"),
                     qPrintable(where + QStringLiteral(": ") + row.table));
            const QVariant userid = row.value(QStringLiteral("userid"));
            QVERIFY2(!userid.isNull() && userid.typeId() == QMetaType::LongLong, qPrintable(where));
            QCOMPARE(userid.toLongLong(), qlonglong(ids[i / 2]));
            const QString differences = differencesFromTheObject(row);
            QVERIFY2(differences.isEmpty(), qPrintable(where + QStringLiteral(": ") + differences));
            QVERIFY2(row.fate == TdsInsert::Fate::Committed, qPrintable(where));
        }
        QCOMPARE(transactionEnds(endpoint.statements()).count(QStringLiteral("COMMIT")), 1);
        QCOMPARE(transactionEnds(endpoint.statements()).first(), QStringLiteral("COMMIT"));

        // The first run of users crosses in one round trip: the array was taken.
        const int firstRun = std::min(users, 10);
        for (qsizetype i = 1; i < 2 * firstRun; ++i)
            QCOMPARE(rows[i].request, rows[0].request);
        // FreeTDS prepares a text again, a round trip more, whenever its
        // parameters are bound anew: each insert text is prepared once, the
        // joined one once for whole arrays and once for the last, shorter one.
        QMap<QString, int> prepared;
        for (const TdsStatement &s : endpoint.statements()) {
            if ((s.procedure == u"sp_prepare" || s.procedure == u"sp_prepexec") &&
                s.text.contains(QStringLiteral("insert"), Qt::CaseInsensitive))
                ++prepared[s.text];
        }
        for (auto it = prepared.cbegin(); it != prepared.cend(); ++it) {
            const int most = it.key().contains(u';') ? 2 : 1;
            QVERIFY2(
                it.value() <= most,
                qPrintable(QStringLiteral("prepared %1 times: %2").arg(it.value()).arg(it.key())));
        }
        QStringList trips;
        for (const TdsInsert &row : rows)
            trips.append(QString::number(row.request));
        qInfo("requests carrying the rows: %s", qPrintable(trips.join(u' ')));
    }

    // The object already there: nothing is written, and the program says so.
    void presentObjectWritesNothing()
    {
        TdsEndpoint endpoint(TdsEndpoint::Logins::Accept);
        QVERIFY2(endpoint.listen(), qPrintable(endpoint.errorString()));
        endpoint.setUsers(descendingIds(3));
        endpoint.setObjectPresent(true);
        const Outcome run = runAsSeeder(endpoint, QStringLiteral("--run"));
        QVERIFY2(run.exitCode == 0, qPrintable(run.err));
        QCOMPARE(run.out, QStringLiteral("Update is already!\n"));
        QCOMPARE(endpoint.inserts().size(), 0);
        for (const TdsStatement &s : endpoint.statements())
            QVERIFY2(!s.text.contains(QStringLiteral("insert"), Qt::CaseInsensitive) &&
                         !s.text.contains(QStringLiteral("from Users"), Qt::CaseInsensitive),
                     qPrintable(s.text));
        QVERIFY(!transactionEnds(endpoint.statements()).contains(QStringLiteral("COMMIT")));
    }

    // The server refusing one user's row, in an array or alone: the run fails
    // naming the command with the server's text, and the transaction is rolled
    // back with every row before it; no commit is ever asked for. Under
    // XACT_ABORT the endpoint, as SQL Server, ends the transaction at the
    // refusal itself, and the rest of a request of many users runs after it:
    // those rows must not be committed either.
    void aRefusedInsertRollsEverythingBack_data()
    {
        QTest::addColumn<int>("refused"); // index into Users (23 users)
        QTest::newRow("the first user, first array") << 0;
        QTest::newRow("inside the first array") << 4;
        QTest::newRow("the first array's last user") << 9;
        QTest::newRow("one at a time") << 12;
        QTest::newRow("inside the second array") << 21;
    }
    void aRefusedInsertRollsEverythingBack()
    {
        QFETCH(int, refused);
        const QList<qint32> ids = descendingIds(23);
        TdsEndpoint endpoint(TdsEndpoint::Logins::Accept);
        QVERIFY2(endpoint.listen(), qPrintable(endpoint.errorString()));
        endpoint.setUsers(ids);
        endpoint.refuseInsertOf(ids[refused]);
        const Outcome run = runAsSeeder(endpoint, QStringLiteral("--run"));
        qInfo("stderr: %s", qPrintable(run.err.trimmed()));
        QCOMPARE(run.exitCode, 1);
        QCOMPARE(run.out, QString());
        QVERIFY2(serverTextComesFirst(run.err, QStringLiteral("ADOCommand1"),
                                      QStringLiteral("The INSERT statement conflicted with the "
                                                     "CHECK constraint \"CK_ObjectTbl_userid\"")),
                 qPrintable(run.err));
        QVERIFY2(!run.err.contains(QStringLiteral("S3cret!")), qPrintable(run.err));

        const QList<TdsInsert> rows = endpoint.inserts();
        QStringList arrivals;
        for (const TdsInsert &row : rows)
            arrivals.append(QStringLiteral("%1/%2/%3")
                                .arg(ids.indexOf(qint32(row.value(u"userid"_s).toLongLong())))
                                .arg(row.table.left(1))
                                .arg(row.request));
        qInfo("user/table/request: %s", qPrintable(arrivals.join(u' ')));
        QVERIFY(rows.size() >= 2 * refused + 1);
        for (qsizetype i = 0; i < 2 * refused; ++i) {
            QCOMPARE(rows[i].value(QStringLiteral("userid")).toLongLong(), qlonglong(ids[i / 2]));
            QVERIFY2(rows[i].fate == TdsInsert::Fate::RolledBack,
                     qPrintable(QStringLiteral("row %1").arg(i)));
        }
        QCOMPARE(rows[2 * refused].value(QStringLiteral("userid")).toLongLong(),
                 qlonglong(ids[refused]));
        QVERIFY(rows[2 * refused].fate == TdsInsert::Fate::Refused);
        for (const TdsInsert &row : rows)
            QVERIFY(row.fate != TdsInsert::Fate::Committed && row.fate != TdsInsert::Fate::Open);
        const QStringList ends = transactionEnds(endpoint.statements());
        QVERIFY2(!ends.contains(QStringLiteral("COMMIT")), qPrintable(ends.join(u' ')));
        QVERIFY2(ends.contains(QStringLiteral("ROLLBACK")), qPrintable(ends.join(u' ')));
        // Nothing after the run that failed: no later user's row was sent.
        const qsizetype lastSent = rows.constLast().value(QStringLiteral("userid")).toLongLong();
        QVERIFY2(ids.indexOf(qint32(lastSent)) < (refused / 10 + 1) * 10,
                 qPrintable(QString::number(lastSent)));
    }
};

QTEST_GUILESS_MAIN(TestTdsRun)
#include "tst_tdsrun.moc"
