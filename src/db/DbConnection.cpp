#include "db/DbConnection.h"

#include "base/Text.h"
#include "base/Utf.h"
#include "db/ConnectionSockets.h"
#include "db/DriverMessages.h"
#include "db/FreeTdsBraces.h"
#include "db/OdbcConnectText.h"
#include "db/OdbcStatement.h"
#include "db/SessionTexts.h"
#include "db/SqlBrowser.h"
#include "db/TimeLimits.h"
#include "platform/WipeMemory.h"

#include <sqlext.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <system_error>

#ifndef _WIN32
#include <pwd.h>
#include <unistd.h>
#endif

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
std::vector<std::filesystem::path> psqlOdbcLogFolders(const OdbcTarget &target)
{
    std::vector<std::filesystem::path> folders;
#ifndef _WIN32
    if (odbcDriverFamily(target.driver) != OdbcDriverFamily::PsqlOdbc)
        return folders;
    folders.emplace_back("/tmp");
    for (const std::string &folder :
         {target.dataSource.setting("logdir"),
          std::string(Text::trimmed(odbcProfileValue(target.driver, "Logdir", "odbcinst.ini")))}) {
        if (!folder.empty() && std::find(folders.begin(), folders.end(), folder) == folders.end())
            folders.emplace_back(folder);
    }
#else
    (void)target;
#endif
    return folders;
}

std::vector<std::filesystem::path>
psqlOdbcLogsOfThisProcess(const std::vector<std::filesystem::path> &folders)
{
    std::vector<std::filesystem::path> logs;
#ifndef _WIN32
    const passwd *account = getpwuid(getuid());
    const std::string ending =
        std::string(account ? account->pw_name : "") + std::to_string(getpid()) + ".log";
    for (const std::filesystem::path &folder : folders) {
        std::error_code error;
        for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end;
             it.increment(error)) {
            const std::string name = it->path().filename().string();
            if ((name.rfind("psqlodbc_", 0) == 0 || name.rfind("mylog_", 0) == 0) &&
                name.size() >= ending.size() &&
                name.compare(name.size() - ending.size(), ending.size(), ending) == 0 &&
                it->is_regular_file(error))
                logs.push_back(it->path());
        }
    }
#else
    (void)folders;
#endif
    return logs;
}

// psqlODBC's ANSI driver takes no UTF-16 parameters ("Unrecognized
// C_parameter type in copy_statement_with_parameters"): the tool sends every
// text that way, so it is refused by name before anything is tried.
void refuseAnsiPsqlOdbc(const OdbcTarget &target)
{
    if (odbcDriverFamily(target.driver) != OdbcDriverFamily::PsqlOdbc)
        return;
    const std::string library =
        std::filesystem::path(odbcProfileValue(target.driver, "Driver", "odbcinst.ini"))
            .filename()
            .string();
    if (!Text::containsIgnoringCase(target.driver, "ANSI") &&
        !Text::containsIgnoringCase(target.driver, "psqlodbca") &&
        !Text::startsWithIgnoringCase(library, "psqlodbca"))
        return;
    throw DbError("The ODBC data source " + target.dataSource.name +
                  " uses psqlODBC's ANSI driver (" + target.driver +
                  "), which cannot carry the tool's Unicode texts: set its Driver to psqlODBC's "
                  "Unicode driver (PostgreSQL Unicode, psqlodbcw.so)");
}

// Says once, on stderr, that logs the data source asked for stay off.
void sayLogsStayOff(const OdbcTarget &target)
{
    static std::once_flag said;
    const std::vector<std::string> asked = psqlOdbcLogsAskedFor(target);
    if (asked.empty())
        return;
    std::call_once(said, [&] {
        const std::string text = "The ODBC data source " + target.dataSource.name +
                                 " asks for psqlODBC's logs (" + Text::join(asked, ", ") +
                                 "): they are turned off for this tool's logins, since they "
                                 "would write the password in clear.\n";
        std::fputs(text.c_str(), stderr);
    });
}

// Says once, on stderr, that psqlODBC's own entry asks for its Debug log:
// the driver opens that log as it loads, before a login's terms can turn it
// off, and the login text, password and all, stays in it until the close
// removes it. Only the entry's owner can turn it off for good.
void sayDriverEntryLogs(const OdbcTarget &target)
{
    if (odbcDriverFamily(target.driver) != OdbcDriverFamily::PsqlOdbc)
        return;
    const std::string debug(
        Text::trimmed(odbcProfileValue(target.driver, "Debug", "odbcinst.ini")));
    if (debug.empty() || debug == "0")
        return;
    static std::once_flag said;
    std::call_once(said, [&] {
        const std::string text =
            "The ODBC driver " + target.driver +
            " sets Debug in odbcinst.ini: psqlODBC then writes the login, password included, "
            "into its log before this tool can turn it off. The tool removes that log when it "
            "closes the connection; set Debug=0 in the driver's entry to keep the password out "
            "of every file.\n";
        std::fputs(text.c_str(), stderr);
    });
}

} // namespace

std::shared_ptr<DbConnection> DbConnection::open(const ConnectionTerms &terms,
                                                 int timeLimitSeconds)
{
    // Without a login name the drivers log in as someone else: psqlODBC as the
    // operating-system user, FreeTDS perhaps with the machine's Kerberos
    // ticket. The tool's login is always the one its settings name.
    if (terms.userId.empty())
        throw DbError("No login name is given: the setting UserName is missing or empty");
    OdbcTarget target = OdbcTarget::find(terms, OdbcInventory::query());
    refuseAnsiPsqlOdbc(target);
    const int limit = std::max(timeLimitSeconds, 0);
    if (odbcDriverFamily(target.driver) == OdbcDriverFamily::FreeTds) {
        target.freeTdsBraces = freeTdsBracesOf(target.driver);
        // FreeTDS asks the SQL Browser 16 times, a second apart, whatever its
        // login limit: the tool asks it itself, within its own.
        if (!target.isDataSource() && !target.address.instance.empty() &&
            target.address.port == 0)
            target.address.port =
                sqlBrowserInstancePort(target.address.host, target.address.instance,
                                       limit > 0 ? limit : int(loginTimeoutSeconds));
    }

    std::shared_ptr<DbConnection> connection(new DbConnection());
    sayLogsStayOff(target);
    sayDriverEntryLogs(target);
    connection->m_driverLogFolders = psqlOdbcLogFolders(target);
    connection->m_driverLogsBefore = psqlOdbcLogsOfThisProcess(connection->m_driverLogFolders);
    OdbcConnectionHandle &handle = *connection->m_handle;
    if (!handle.isValid())
        throw DbError("The ODBC driver manager gave no connection handle; is it installed "
                      "(scripts/install-deps)?");
    connection->m_timeLimit = limit;
    connection->m_server = target.server();
    // A driver that does not keep a login time limit still connects.
    handle.setAttribute(SQL_ATTR_LOGIN_TIMEOUT, limit > 0 ? SQLULEN(limit) : loginTimeoutSeconds);
    // The driver manager's trace, when an administrator turned it on for
    // another program, would log the connection text, the password's tail
    // past its mask's first ';' in clear.
    handle.setAttribute(SQL_ATTR_TRACE, SQL_OPT_TRACE_OFF);

    // The password lives from here to the end of the login, in one place.
    Secret password = terms.password ? terms.password() : Secret();
    std::string refusal;
    bool stopped = false;
    const auto started = std::chrono::steady_clock::now();
    {
        OdbcConnectText text = odbcConnectText(terms, password.text(), target);
        std::string whole = text.text();
        std::u16string wide = Utf::toUtf16(whole);
        // The texts that hold the password go with it, not later.
        wipeMemory(whole.data(), whole.size());
        wipeMemory(text.terms.data(), text.terms.size());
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
            refusal = handle.connect(wide);
            stopped = connection->m_watchdog.disarm();
        } else {
            refusal = handle.connect(wide);
        }
        wipeMemory(wide.data(), wide.size() * sizeof(char16_t));
        if (refusal.empty())
            connecting.keepFor(connection.get());
    }
    if (refusal.empty()) {
        password.wipe();
        const std::string dbms = odbcInfoText(handle.get(), SQL_DBMS_NAME);
        connection->m_tsqlTransactions = dbms == sqlServerDbmsName;
        connection->m_postgresql = dbms == "PostgreSQL";
        // "15.0.18": the major version first.
        connection->m_serverMajorVersion =
            std::atoi(odbcInfoText(handle.get(), SQL_DBMS_VER).c_str());
        return connection;
    }
    // A driver may echo the connection text: the password's own forms are
    // recognised while it is still at hand.
    const std::string reason = driverErrorText(refusal, password.text());
    password.wipe();
    // A driver that keeps the limit ends the login with a refusal of its own at the limit.
    const auto elapsed = std::chrono::steady_clock::now() - started;
    if (stopped || (limit > 0 && elapsed + std::chrono::milliseconds(500) >=
                                     std::chrono::seconds(limit)))
        throw DbError(target.server() + " did not answer the login within " +
                      std::to_string(limit) + " s");
    throw DbError(reason + " (tried " + target.description() + ")");
}

DbConnection::DbConnection() : m_handle(std::make_unique<OdbcConnectionHandle>()) {}

DbConnection::~DbConnection()
{
    rollback();
    m_handle.reset();
    ConnectionSockets::forget(this);
    for (const std::filesystem::path &log : psqlOdbcLogsOfThisProcess(m_driverLogFolders)) {
        if (std::find(m_driverLogsBefore.begin(), m_driverLogsBefore.end(), log) ==
            m_driverLogsBefore.end()) {
            std::error_code ignored;
            std::filesystem::remove(log, ignored);
        }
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
        throw DbError("A transaction is already open on this connection");
    const SQLHDBC dbc = handle();
    if (!SQL_SUCCEEDED(SQLSetConnectAttr(dbc, SQL_ATTR_TXN_ISOLATION,
                                         reinterpret_cast<SQLPOINTER>(odbcIsolation(level)),
                                         SQL_IS_UINTEGER)))
        failWithDiagnostics();
    const std::string limits = serverTimeLimits();
    if (!m_tsqlTransactions && !limits.empty()) {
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
        std::string begin = SessionTexts::beginImplicitTransactions;
        if (!limits.empty())
            begin += "; " + limits;
        if (!runWatched(begin, refusal))
            failWith(refusal);
    } else if (!SQL_SUCCEEDED(SQLSetConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT,
                                                reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF),
                                                SQL_IS_UINTEGER))) {
        failWithDiagnostics();
    }
    m_inTransaction = true;
}

std::string DbConnection::serverTimeLimits() const
{
    if (m_timeLimit <= 0)
        return {};
    const long long ms = static_cast<long long>(m_timeLimit) * 1000;
    const long long lockMs = std::max<long long>(ms - TimeLimits::lockLead.count(), 1);
    if (m_tsqlTransactions)
        return SessionTexts::sqlServerLockTimeLimit(lockMs);
    if (m_postgresql) {
        std::string limits =
            SessionTexts::postgresqlTimeLimits(lockMs, ms, ms + TimeLimits::cutGrace.count());
        if (m_serverMajorVersion >= SessionTexts::postgresqlClientCheckFrom)
            limits += SessionTexts::postgresqlClientCheck(TimeLimits::stopCutGrace.count());
        return limits;
    }
    return {};
}

bool DbConnection::runSessionText(const std::string &sql, OdbcDiagnostics &refusal)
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

bool DbConnection::runWatched(const std::string &sql, OdbcDiagnostics &refusal)
{
    bool cut = false;
    const bool done = watchedCall([&] { return runSessionText(sql, refusal); }, cut);
    if (cut)
        refusal.text = answerLostText();
    return done;
}

std::string DbConnection::answerLostText() const
{
    return m_server + " stopped answering, or the connection to it was lost, within " +
           std::to_string(m_timeLimit) + " s";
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
        throw DbError("No transaction is open on this connection");
    bool cut = false;
    OdbcDiagnostics refusal;
    const bool ended = endTransactionWatched(SQL_COMMIT, cut, refusal);
    if (cut) {
        // The COMMIT may have reached the server and be done there, or not.
        m_inTransaction = false;
        throw CommitUnconfirmed(m_server + " did not confirm the commit within " +
                                std::to_string(m_timeLimit) +
                                " s; whether the rows were written is not known");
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

std::string DbConnection::describe(const std::string &diagnostics) const
{
    // The password is gone once the login is: the echoed terms are blotted
    // by their names alone.
    return driverErrorText(diagnostics, {});
}

namespace {

// Runs `step`, putting "<name>: " before the text of a DbError it throws.
template <typename Step> void namedStep(const std::string &name, Step step)
{
    try {
        step();
    } catch (const CommitUnconfirmed &e) {
        if (name.empty())
            throw;
        throw CommitUnconfirmed(name + ": " + e.message());
    } catch (const LostToAnotherSession &e) {
        if (name.empty())
            throw;
        throw LostToAnotherSession(name + ": " + e.message());
    } catch (const DbError &e) {
        if (name.empty())
            throw;
        throw DbError(name + ": " + e.message());
    }
}

} // namespace

DbTransaction::DbTransaction(std::shared_ptr<DbConnection> connection, IsolationLevel level,
                             std::string componentName)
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
