#include "db/DbConnection.h"

#include "db/ConnectionSockets.h"
#include "db/DbError.h"
#include "db/DriverMessages.h"
#include "db/FreeTdsBraces.h"
#include "db/OdbcConnectText.h"
#include "db/OdbcHandles.h"
#include "db/OdbcStatement.h"
#include "db/OleDbConnectionString.h"
#include "db/SessionTexts.h"
#include "db/SqlBrowser.h"
#include "db/TimeLimits.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <odbcinst.h>
#include <pwd.h>
#include <sql.h>
#include <sqlext.h>
#include <unistd.h>

namespace {

// A dead or unreachable server must fail in reasonable time, not after the
// driver's default of minutes; without a time limit of the caller's, this one.
constexpr SQLULEN loginTimeoutSeconds = 15;

SQLULEN odbcIsolation(IsolationLevel level)
{
    switch (level) {
    case IsolationLevel::ReadCommitted:
        return SQL_TXN_READ_COMMITTED;
    case IsolationLevel::RepeatableRead:
        return SQL_TXN_REPEATABLE_READ;
    case IsolationLevel::Serializable:
        return SQL_TXN_SERIALIZABLE;
    }
    return SQL_TXN_READ_COMMITTED;
}

// psqlODBC's logs, which the connection terms turn off: yet at the
// disconnect the driver falls back to its entry's setting (Debian's
// CommLog=1) for one last line, and that line makes the file
// "psqlodbc_<program>_<user><pid>.log" (or "mylog_..." for Debug) in its log
// folder, readable by every local user. The files of that name that were not
// there before the connection are the driver's doing against the tool's
// wish, and are removed after it closes. The folders: the data source's and
// the driver's LogDir, and /tmp, where the driver writes when it has none.
QStringList psqlOdbcLogFolders(const OdbcTarget &target)
{
    if (odbcDriverFamily(target.driver) != OdbcDriverFamily::PsqlOdbc)
        return {};
    QStringList folders{QStringLiteral("/tmp")};
    const QString ofDataSource = target.dataSource.settings.value(QStringLiteral("logdir"));
    if (!ofDataSource.trimmed().isEmpty())
        folders.append(ofDataSource.trimmed());
    char folder[1024] = {};
    SQLGetPrivateProfileString(target.driver.toLocal8Bit().constData(), "Logdir", "", folder,
                               int(sizeof folder), "odbcinst.ini");
    if (folder[0])
        folders.append(QString::fromLocal8Bit(folder));
    folders.removeDuplicates();
    return folders;
}

QStringList psqlOdbcLogsOfThisProcess(const QStringList &folders)
{
    const passwd *account = getpwuid(getuid());
    const QString ending = QString::fromLocal8Bit(account ? account->pw_name : "") +
                           QString::number(QCoreApplication::applicationPid()) +
                           QStringLiteral(".log");
    QStringList logs;
    for (const QString &folder : folders) {
        const QDir dir(folder);
        for (const QString &name : dir.entryList(
                 {QStringLiteral("psqlodbc_*"), QStringLiteral("mylog_*")}, QDir::Files)) {
            if (name.endsWith(ending))
                logs.append(dir.filePath(name));
        }
    }
    return logs;
}

// psqlODBC's ANSI driver takes no UTF-16 parameters ("Unrecognized
// C_parameter type in copy_statement_with_parameters"): the tool sends every
// text that way, so it is refused by name before anything is tried.
void refuseAnsiPsqlOdbc(const OdbcTarget &target)
{
    if (odbcDriverFamily(target.driver) != OdbcDriverFamily::PsqlOdbc)
        return;
    char library[1024] = {};
    SQLGetPrivateProfileString(target.driver.toLocal8Bit().constData(), "Driver", "", library,
                               int(sizeof library), "odbcinst.ini");
    const QString file = QFileInfo(QString::fromLocal8Bit(library)).fileName();
    if (!target.driver.contains(QLatin1StringView("ANSI"), Qt::CaseInsensitive) &&
        !target.driver.contains(QLatin1StringView("psqlodbca"), Qt::CaseInsensitive) &&
        !file.startsWith(QLatin1StringView("psqlodbca"), Qt::CaseInsensitive))
        return;
    throw DbError(QStringLiteral("The ODBC data source %1 uses psqlODBC's ANSI driver (%2), which "
                                 "cannot carry the tool's Unicode texts: set its Driver to "
                                 "psqlODBC's Unicode driver (PostgreSQL Unicode, "
                                 "psqlodbcw.so)")
                      .arg(target.dataSource.name, target.driver));
}

// Says once, on stderr, that logs the data source asked for stay off.
void sayLogsStayOff(const OdbcTarget &target)
{
    static std::once_flag said;
    const QStringList asked = psqlOdbcLogsAskedFor(target);
    if (asked.isEmpty())
        return;
    std::call_once(said, [&] {
        const QString text =
            QStringLiteral("The ODBC data source %1 asks for psqlODBC's logs (%2): they are "
                           "turned off for this tool's logins, since they would write the "
                           "password in clear.\n")
                .arg(target.dataSource.name, asked.join(QStringLiteral(", ")));
        std::fputs(text.toLocal8Bit().constData(), stderr);
    });
}

} // namespace

std::shared_ptr<DbConnection> DbConnection::open(const QString &oleDbConnectionString,
                                                 int timeLimitSeconds)
{
    const OleDbConnectionString settings = OleDbConnectionString::parse(oleDbConnectionString);
    // Without a login name the drivers log in as someone else: psqlODBC as the
    // operating-system user, FreeTDS perhaps with the machine's Kerberos
    // ticket. The tool's login is always the one its settings name.
    if (settings.userId.isEmpty())
        throw DbError(QStringLiteral("No login name is given: the setting UserName is missing "
                                     "or empty"));
    OdbcTarget target = OdbcTarget::find(settings, OdbcInventory::query());
    refuseAnsiPsqlOdbc(target);
    const int limit = std::max(timeLimitSeconds, 0);
    if (odbcDriverFamily(target.driver) == OdbcDriverFamily::FreeTds) {
        target.freeTdsBraces = freeTdsBracesOf(target.driver);
        // FreeTDS asks the SQL Browser 16 times, a second apart, whatever its
        // login limit: the tool asks it itself, within its own.
        if (!target.isDataSource() && !target.address.instance.isEmpty() &&
            target.address.port == 0)
            target.address.port =
                sqlBrowserInstancePort(target.address.host, target.address.instance,
                                       limit > 0 ? limit : int(loginTimeoutSeconds));
    }
    const QString text = odbcConnectText(settings, target).text();

    std::shared_ptr<DbConnection> connection(new DbConnection(settings.password));
    sayLogsStayOff(target);
    connection->m_driverLogFolders = psqlOdbcLogFolders(target);
    connection->m_driverLogsBefore = psqlOdbcLogsOfThisProcess(connection->m_driverLogFolders);
    OdbcConnectionHandle &handle = *connection->m_handle;
    if (!handle.isValid())
        throw DbError(QStringLiteral("unixODBC gave no connection handle; is it installed "
                                     "(scripts/install-deps)?"));
    connection->m_timeLimit = limit;
    connection->m_server = target.server();
    // A driver that does not keep a login time limit still connects.
    handle.setAttribute(SQL_ATTR_LOGIN_TIMEOUT, limit > 0 ? SQLULEN(limit) : loginTimeoutSeconds);
    handle.setAttribute(SQL_ATTR_TRACE, SQL_OPT_TRACE_OFF);
    QElapsedTimer clock;
    clock.start();
    bool stopped = false;
    QString refusal;
    {
        ConnectionSockets::Connect connecting(target.peer());
        if (limit > 0) {
            // For a server that takes the connection and never answers:
            // FreeTDS waits on it for ever, whatever its login time limit
            // says. Twice: a driver may try again on a line of its own after
            // the first cut.
            const auto cut = [] { ConnectionSockets::cutConnectInProgress(); };
            const auto seconds = std::chrono::seconds(limit);
            connection->m_watchdog.arm(
                {{seconds + TimeLimits::cancelGrace, cut}, {seconds + TimeLimits::cutGrace, cut}});
            refusal = handle.connect(text);
            stopped = connection->m_watchdog.disarm();
        } else {
            refusal = handle.connect(text);
        }
        if (refusal.isEmpty())
            connecting.keepFor(connection.get());
    }
    if (refusal.isEmpty()) {
        const QString dbms = odbcInfoText(handle.get(), SQL_DBMS_NAME);
        connection->m_tsqlTransactions = dbms == QStringView(sqlServerDbmsName);
        connection->m_postgresql = dbms == u"PostgreSQL";
        // "15.0.18": the major version first.
        connection->m_serverMajorVersion =
            odbcInfoText(handle.get(), SQL_DBMS_VER).section(u'.', 0, 0).toInt();
        return connection;
    }
    // A driver that keeps the limit ends the login with a refusal of its own at the limit.
    if (stopped || (limit > 0 && clock.elapsed() + 500 >= qint64(limit) * 1000))
        throw DbError(QStringLiteral("%1 did not answer the login within %2 s")
                          .arg(target.server())
                          .arg(limit));
    throw DbError(connection->describe(refusal) + QStringLiteral(" (tried ") +
                  target.description() + u')');
}

DbConnection::DbConnection(QString password)
    : m_password(std::move(password)), m_handle(std::make_unique<OdbcConnectionHandle>())
{}

DbConnection::~DbConnection()
{
    rollback();
    m_handle.reset();
    ConnectionSockets::forget(this);
    for (const QString &log : psqlOdbcLogsOfThisProcess(m_driverLogFolders)) {
        if (!m_driverLogsBefore.contains(log))
            QFile::remove(log);
    }
}

void DbConnection::failWithDiagnostics() const
{
    failWith(m_handle->diagnosticRecords());
}

void DbConnection::failWith(const OdbcDiagnostics &records) const
{
    if (records.lostToAnotherSession)
        throw LostToAnotherSession(describe(records.text));
    throw DbError(describe(records.text));
}

void DbConnection::begin(IsolationLevel level)
{
    if (m_inTransaction)
        throw DbError(QStringLiteral("A transaction is already open on this connection"));
    const SQLHDBC dbc = handle();
    if (!SQL_SUCCEEDED(SQLSetConnectAttr(dbc, SQL_ATTR_TXN_ISOLATION,
                                         reinterpret_cast<SQLPOINTER>(odbcIsolation(level)),
                                         SQL_IS_UINTEGER)))
        failWithDiagnostics();
    const QString limits = serverTimeLimits();
    if (!m_tsqlTransactions && !limits.isEmpty()) {
        OdbcDiagnostics refusal;
        if (!runWatched(limits, refusal))
            failWith(refusal);
    }
    if (m_tsqlTransactions) {
        // The drivers begin SQL Server's transaction with a request of their
        // own. When the server ends that transaction in the middle (a
        // trigger's ROLLBACK, a deadlock, a serialization failure), every
        // statement after it, the rest of a request of many users included,
        // runs on its own and is committed at once. With implicit
        // transactions each of them opens a new transaction instead, which
        // the rollback that follows the error takes back: nothing of the run
        // is ever committed but by its own commit. XACT_ABORT makes the
        // server roll back on any error, a statement that runs out of time
        // included, rather than leave the transaction open behind a failure.
        OdbcDiagnostics refusal;
        QString begin = SessionTexts::beginImplicitTransactions;
        if (!limits.isEmpty())
            begin += QStringLiteral("; ") + limits;
        if (!runWatched(begin, refusal))
            failWith(refusal);
    } else if (!SQL_SUCCEEDED(SQLSetConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT,
                                                reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF),
                                                SQL_IS_UINTEGER))) {
        failWithDiagnostics();
    }
    m_inTransaction = true;
}

QString DbConnection::serverTimeLimits() const
{
    if (m_timeLimit <= 0)
        return {};
    const qint64 ms = qint64(m_timeLimit) * 1000;
    const qint64 lockMs = std::max<qint64>(ms - TimeLimits::lockLead.count(), 1);
    if (m_tsqlTransactions)
        return SessionTexts::sqlServerLockTimeLimit.arg(lockMs);
    if (m_postgresql) {
        QString limits = SessionTexts::postgresqlTimeLimits.arg(lockMs).arg(ms).arg(
            ms + TimeLimits::cutGrace.count());
        if (m_serverMajorVersion >= SessionTexts::postgresqlClientCheckFrom)
            limits += SessionTexts::postgresqlClientCheck.arg(TimeLimits::stopCutGrace.count());
        return limits;
    }
    return {};
}

bool DbConnection::runSessionText(const QString &sql, OdbcDiagnostics &refusal)
{
    try {
        OdbcStatement statement(handle());
        statement.executeDirect(sql);
        return true;
    } catch (const OdbcFailure &failure) {
        refusal.text = failure.text();
        refusal.firstState = failure.state();
        refusal.lostToAnotherSession = failure.isLostToAnotherSession();
        refusal.lockWaitEnded = failure.isLockWaitEnded();
        return false;
    }
}

bool DbConnection::watchedCall(const std::function<bool()> &call, bool &cut)
{
    cut = false;
    if (m_timeLimit <= 0)
        return call();
    // ODBC has no cancel for a commit or rollback under way, nor for the
    // session's own statements: a server that does not answer them is cut off
    // past the limit.
    const DbConnection *self = this;
    m_watchdog.arm({{std::chrono::seconds(m_timeLimit) + TimeLimits::cutGrace,
                     [self] { ConnectionSockets::cut(self); }}});
    const bool done = call();
    cut = m_watchdog.disarm();
    return done && !cut;
}

bool DbConnection::runWatched(const QString &sql, OdbcDiagnostics &refusal)
{
    bool cut = false;
    const bool done = watchedCall([&] { return runSessionText(sql, refusal); }, cut);
    if (cut)
        refusal.text = answerLostText();
    return done;
}

QString DbConnection::answerLostText() const
{
    return QStringLiteral("%1 stopped answering, or the connection to it was lost, within %2 s")
        .arg(m_server)
        .arg(m_timeLimit);
}

namespace {

// Ends the transaction with `completion` and goes back to committing each
// statement on its own; false, with the driver's records on the handle, when
// the driver refuses the end.
bool endTransaction(SQLHDBC dbc, SQLSMALLINT completion)
{
    if (!SQL_SUCCEEDED(SQLEndTran(SQL_HANDLE_DBC, dbc, completion)))
        return false;
    return SQL_SUCCEEDED(SQLSetConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT,
                                           reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON),
                                           SQL_IS_UINTEGER));
}

} // namespace

bool DbConnection::endTransactionWatched(SQLSMALLINT completion, bool &cut,
                                         OdbcDiagnostics &refusal)
{
    return watchedCall(
        [&] {
            if (m_tsqlTransactions)
                return runSessionText(completion == SQL_COMMIT ? SessionTexts::commit
                                                               : SessionTexts::rollback,
                                      refusal);
            if (endTransaction(handle(), completion))
                return true;
            refusal = m_handle->diagnosticRecords();
            return false;
        },
        cut);
}

void DbConnection::commit()
{
    if (!m_inTransaction)
        throw DbError(QStringLiteral("No transaction is open on this connection"));
    bool cut = false;
    OdbcDiagnostics refusal;
    const bool ended = endTransactionWatched(SQL_COMMIT, cut, refusal);
    if (cut) {
        // The COMMIT may have reached the server and be done there, or not.
        m_inTransaction = false;
        throw CommitUnconfirmed(QStringLiteral("%1 did not confirm the commit within %2 s; "
                                               "whether the rows were written is not known")
                                    .arg(m_server)
                                    .arg(m_timeLimit));
    }
    if (!ended)
        failWith(refusal);
    m_inTransaction = false;
}

bool DbConnection::rollback() noexcept
{
    if (!m_inTransaction)
        return true;
    m_inTransaction = false;
    bool cut = false;
    try {
        OdbcDiagnostics refusal;
        return endTransactionWatched(SQL_ROLLBACK, cut, refusal);
    } catch (...) {
        return false;
    }
}

QString DbConnection::describe(const QString &diagnostics) const
{
    return driverErrorText(diagnostics, m_password);
}

namespace {

// Runs `step`, putting "<name>: " before the text of a DbError it throws.
template <typename Step> void namedStep(const QString &name, Step step)
{
    try {
        step();
    } catch (const CommitUnconfirmed &e) {
        if (name.isEmpty())
            throw;
        throw CommitUnconfirmed(name + QStringLiteral(": ") + e.message());
    } catch (const LostToAnotherSession &e) {
        if (name.isEmpty())
            throw;
        throw LostToAnotherSession(name + QStringLiteral(": ") + e.message());
    } catch (const DbError &e) {
        if (name.isEmpty())
            throw;
        throw DbError(name + QStringLiteral(": ") + e.message());
    }
}

} // namespace

DbTransaction::DbTransaction(std::shared_ptr<DbConnection> connection, IsolationLevel level,
                             QString componentName)
    : m_connection(std::move(connection)), m_componentName(std::move(componentName))
{
    namedStep(m_componentName, [&] { m_connection->begin(level); });
}

DbTransaction::~DbTransaction()
{
    if (!m_done)
        m_connection->rollback();
}

void DbTransaction::commit()
{
    namedStep(m_componentName, [&] { m_connection->commit(); });
    m_done = true;
}
