#pragma once

#include "base/Bytes.h"
#include "base/Secret.h"
#include "db/CommandText.h"
#include "db/ConnectionTerms.h"
#include "db/DbConnection.h"
#include "db/DbValue.h"
#include "db/OdbcStatement.h"
#include "db/Watchdog.h"

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

// What a command and a query have in common: a name that prefixes every
// error ("ADOQuery1: ..."), the terms of its connection, the connection
// opened from them at first use, and the parameters of the current
// statement text.
class DbComponent
{
  public:
    explicit DbComponent(std::string name);
    virtual ~DbComponent();
    DbComponent(const DbComponent &) = delete;
    DbComponent &operator=(const DbComponent &) = delete;

    const std::string &name() const { return m_name; }

    // An OLE DB connection string, read at the first connect; lets go of the
    // connection held when it differs from the one set. Connects nothing: the
    // connection opens at the first open() or execute(), so a wrong password
    // costs one failed login, not two.
    void setConnectionString(std::string_view text);
    // The terms themselves, shared with other components (one value for all
    // three, read once); lets go of the connection held when they differ.
    void setConnectionTerms(std::shared_ptr<const ConnectionTerms> terms);
    const std::shared_ptr<const ConnectionTerms> &connectionTerms() const { return m_terms; }

    // The connection, opened at first use and kept. Throws DbError "<name>: <text>".
    std::shared_ptr<DbConnection> connection();
    // Works on `shared` from now on, so that components see each other's
    // uncommitted rows; a later change of the terms lets go of it again.
    void useConnection(std::shared_ptr<DbConnection> shared);
    // Lets go of the connection, so that the next use connects afresh: after a
    // failure the old one may be dead, and holding it would fail every later try.
    // Never call it while a statement of this component is in use.
    void releaseConnection();

    // How long a statement may wait for the server before it is stopped with
    // an error; 0 waits for ever.
    void setCommandTimeout(int seconds);
    static constexpr int defaultCommandTimeout = 30;

    // Sets the value of every marker of that name (ASCII case ignored).
    // Throws DbError "<name>: Parameter '<name>' not found".
    void setParameter(const std::string &name, const DbValue &value);
    // A long binary value: the whole block, bound as it is.
    void loadParameterFromBlock(const std::string &name, const Bytes &block);
    DbValue parameter(const std::string &name) const;
    // One name per distinct parameter, in the order of the text.
    std::vector<std::string> parameterNames() const;

    // Cancels the statement this component is running, if any: it then fails
    // with the driver's "cancelled", or is cut off a second later when the
    // cancel does not reach the server. A connect under way is cut off at
    // once: it fails with the driver's words for a lost line. Callable from
    // any thread; returns at once, waiting on nothing; with nothing running
    // it does nothing.
    void cancel();

    // A stop for a whole run: once `stop` is asked for, the call under way is
    // cancelled as by cancel(), and every later one fails at once with
    // "<name>: Stopped" (stoppedText) instead of starting.
    void setStopToken(std::stop_token stop);
    static constexpr const char *stoppedText = "Stopped";

    struct RunningSlot
    {
        std::mutex mutex;
        std::shared_ptr<OdbcStatement> statement;
    };

  protected:
    // Rebuilds the parameters from the markers of `text`, keeping the values
    // of those whose names stay.
    void setStatementText(const std::string &text);
    const std::string &statementText() const { return m_text; }

    // Prepares the current text on the connection (once per text), binds the
    // parameter values and executes it. Throws DbError with the driver's text.
    std::shared_ptr<OdbcStatement> executeStatement();
    // The same, with `run` binding and executing on the prepared statement
    // (several sets of values at once, say).
    std::shared_ptr<OdbcStatement>
    executeStatementWith(const std::function<void(OdbcStatement &)> &run);
    // The parameter name of every marker, in the order of the text.
    const std::vector<std::string> &markerNames() const { return m_parsed.markers; }
    // What is prepared for `sql`, the current text with its markers as '?':
    // `sql` itself unless a component adds to it.
    virtual std::string textToPrepare(const std::string &sql) { return sql; }
    // The current text as it is sent, markers as '?', and the values they take.
    const std::string &positionalText() const { return m_parsed.sql; }
    std::vector<DbValue> boundValues() const;
    // Runs `sql` once with `values` on the connection, beside the prepared
    // texts and under the time limit: the first column of its first row, or
    // nothing when there is no row.
    std::optional<DbValue> firstValueOf(const std::string &sql, const std::vector<DbValue> &values);

    // Runs one call of `statement` that waits on the server under the time
    // limit, where a stop reaches it; its failure comes out as DbError
    // "<name>: ...", naming what ended it: the server's lock limit, the time
    // limit, the connection cut, or the stop.
    void runWatched(const std::shared_ptr<OdbcStatement> &statement,
                    const std::function<void()> &call);

    [[noreturn]] void fail(const std::string &text) const;
    // The driver's failure as the user sees it; a lost connection is let go
    // at the next use.
    [[noreturn]] void failWith(const OdbcFailure &failure);

  private:
    struct Parameter
    {
        std::string name;
        DbValue value;
    };

    Parameter *findParameter(const std::string &name);
    const Parameter *findParameter(const std::string &name) const;
    std::shared_ptr<OdbcStatement> preparedStatement();
    // A statement handle on the connection, holding the connection.
    std::shared_ptr<OdbcStatement> newStatement();
    // The limit the driver is given for a statement (see
    // DbConnection::serverKeepsStatementLimit()).
    int driverTimeLimit() const;
    // A connection cut by the watchdog or lost is let go at the next use,
    // once every call on its statements has come back.
    void dropConnectionAtNextUse();

    std::string m_name;
    // A string given by setConnectionString(), read into m_terms at the
    // next connect: it holds the password.
    Secret m_connectionString;
    std::shared_ptr<const ConnectionTerms> m_terms;
    std::string m_text;
    CommandText m_parsed;
    std::vector<Parameter> m_parameters;
    std::shared_ptr<DbConnection> m_connection;
    bool m_connectionSpoiled = false;
    std::atomic<bool> m_connecting{false};
    // Every text this component has run on the connection, prepared once: the
    // program runs a few fixed texts, so they are kept until the connection
    // goes. Declared after the connection: prepared statements must go before it.
    std::map<std::string, std::shared_ptr<OdbcStatement>> m_prepared;
    RunningSlot m_runningStatement;
    int m_commandTimeout = defaultCommandTimeout;
    std::stop_token m_stop;
    // Last, so that it stops before anything its steps could touch goes.
    Watchdog m_watchdog;
};
