#pragma once

#include "db/ConnectionTerms.h"
#include "db/DbError.h"
#include "db/OdbcHandles.h"
#include "db/Watchdog.h"

#include <sql.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

enum class IsolationLevel { ReadCommitted, RepeatableRead, Serializable };

// One open ODBC connection, held through std::shared_ptr so that several
// components can share it. The tool holds the connection itself, through
// unixODBC: the connection text it builds reaches the driver as it is.
class DbConnection
{
  public:
    // Connects with `terms`: their password is asked for once, used for the
    // login and wiped, whether the login is taken or refused; the connection
    // keeps none of it. Throws DbError, without a component's name before the
    // text, on a missing login name, a value the driver cannot carry or a
    // refused connection; a refusal ends with what was tried ("(tried SQL
    // Server at db01 port 1433 through FreeTDS)"). No text holds the password
    // or the connection text.
    //
    // A positive `timeLimitSeconds` bounds the login: the driver is given it
    // as its login time limit, and a short grace later the sockets the connect
    // has opened are cut (FreeTDS keeps no limit on a server that takes the
    // connection and never answers). That failure reads "The server at db01
    // port 1433 did not answer the login within <limit> s". The limit stays
    // the connection's own for its waits (see setTimeLimit()). 0 leaves the
    // login to the tool's default login limit and waits for ever elsewhere.
    static std::shared_ptr<DbConnection> open(const ConnectionTerms &terms,
                                              int timeLimitSeconds = 0);

    ~DbConnection(); // rolls back a transaction still open, then closes
    DbConnection(const DbConnection &) = delete;
    DbConnection &operator=(const DbConnection &) = delete;

    // How long each wait on the server may last; 0: for ever. Past it (and a
    // short grace) the connection's sockets are cut.
    void setTimeLimit(int seconds) { m_timeLimit = seconds > 0 ? seconds : 0; }
    int timeLimit() const { return m_timeLimit; }

    void begin(IsolationLevel level);
    // Throws CommitUnconfirmed when the server does not confirm the commit
    // within the time limit: the outcome is then not known.
    void commit();
    // Returns whether the server confirmed the rollback; when it did not,
    // the transaction was never committed all the same.
    bool rollback() noexcept;
    bool inTransaction() const { return m_inTransaction; }

    // The ODBC connection handle, for statements on this connection; it
    // lives as long as the connection.
    SQLHDBC handle() const { return m_handle->get(); }

    // The driver's text of its diagnostic records, fit to be shown: see
    // driverErrorText().
    std::string describe(const std::string &diagnostics) const;

    // The server itself stops a statement at the time limit (PostgreSQL's
    // statement_timeout), also a fetch of a later block of rows, which
    // psqlODBC's own limit and cancel do not reach: the driver is then given
    // no limit of its own, which it would set on the server in place of this one.
    bool serverKeepsStatementLimit() const { return m_postgresql && m_timeLimit > 0; }
    // SQL Server: the transaction is run by T-SQL of the tool's own (see begin()).
    bool runsTsqlTransactions() const { return m_tsqlTransactions; }
    // "The server at db01 port 1433 stopped answering, or the connection to
    // it was lost, within 30 s": what a wait that had to be cut says.
    std::string answerLostText() const;

  private:
    DbConnection();

    [[noreturn]] void failWithDiagnostics() const;
    [[noreturn]] void failWith(const OdbcDiagnostics &records) const;
    // Ends the transaction with `completion` under the time limit; whether
    // the driver confirmed it, and in `cut` whether the limit ran out. On
    // failure `refusal` holds what the driver said.
    bool endTransactionWatched(SQLSMALLINT completion, bool &cut, OdbcDiagnostics &refusal);
    // Runs a text of the session's own (see SessionTexts.h) to its end.
    bool runSessionText(const std::string &sql, OdbcDiagnostics &refusal);
    // The same under the time limit.
    bool runWatched(const std::string &sql, OdbcDiagnostics &refusal);
    // Runs `call` (true when it succeeded) with the connection's sockets cut
    // past the time limit; `cut` tells whether they were.
    bool watchedCall(const std::function<bool()> &call, bool &cut);
    // The statements that tell the server the time limit (see
    // SessionTexts.h); empty without a limit or for a server that takes none.
    std::string serverTimeLimits() const;

    // psqlODBC's log folders, and the logs of this process that were there
    // before: see psqlOdbcLogFolders().
    std::vector<std::filesystem::path> m_driverLogFolders;
    std::vector<std::filesystem::path> m_driverLogsBefore;
    // Let go of before the driver's logs are looked at: its last line comes at the disconnect.
    std::unique_ptr<OdbcConnectionHandle> m_handle;
    bool m_inTransaction = false;
    // SQL Server runs the transaction by T-SQL of the tool's own rather
    // than the driver's: see begin().
    bool m_tsqlTransactions = false;
    bool m_postgresql = false;
    int m_serverMajorVersion = 0;
    std::string m_server; // the server as texts name it: see OdbcTarget::server()
    int m_timeLimit = 0;
    // Last, so that it stops before anything its steps could touch goes.
    Watchdog m_watchdog;
};

// Rolls back on destruction unless commit() was called. Errors in starting and
// committing it read "<componentName>: <text>", as the components' own do.
class DbTransaction
{
  public:
    DbTransaction(std::shared_ptr<DbConnection> connection, IsolationLevel level,
                  std::string componentName = {});
    ~DbTransaction();
    DbTransaction(const DbTransaction &) = delete;
    DbTransaction &operator=(const DbTransaction &) = delete;

    void commit();

  private:
    std::shared_ptr<DbConnection> m_connection;
    std::string m_componentName;
    bool m_done = false;
};
