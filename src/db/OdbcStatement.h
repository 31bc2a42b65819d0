#pragma once

#include "db/DbValue.h"

#include <sql.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

// A failed ODBC call on a statement: the driver's records, and the SQLSTATE
// of the first, by which a timeout or a lost connection is told apart.
class OdbcFailure : public std::runtime_error
{
  public:
    OdbcFailure(std::string state, std::string text, bool lostToAnotherSession = false,
                bool lockWaitEnded = false);
    const std::string &state() const { return m_state; }
    const std::string &text() const { return m_text; }
    bool isTimeout() const;
    bool isConnectionLost() const;
    // The server gave the transaction up for another session's sake: see
    // OdbcDiagnostics::lostToAnotherSession.
    bool isLostToAnotherSession() const { return m_lostToAnotherSession; }
    // The server stopped the statement at its lock time limit: see
    // OdbcDiagnostics::lockWaitEnded.
    bool isLockWaitEnded() const { return m_lockWaitEnded; }

  private:
    std::string m_state;
    std::string m_text;
    bool m_lostToAnotherSession = false;
    bool m_lockWaitEnded = false;
};

class OdbcStatement;

// Cancels `statement` on a thread of its own and returns at once: the cancel
// may wait as long as the network lets it, and holds the statement (and
// through it the connection) until it is done.
void cancelWithoutWaiting(std::shared_ptr<OdbcStatement> statement);

// One ODBC statement handle on a connection the tool opened.
// Values go in and out with the C type that keeps them whole: integers and
// floating-point numbers in binary, text as UTF-16, bytes as bytes, and every
// type that C++ would round (numeric, dates and times, GUIDs) as the driver's
// text together with its ODBC type (ExactValue). Throws OdbcFailure.
class OdbcStatement
{
  public:
    struct Column
    {
        std::string name;
        SQLSMALLINT sqlType = 0;
        SQLULEN size = 0;
        SQLSMALLINT decimalDigits = 0;
        std::string typeName;
    };

    // `owner` holds the connection handle: the statement keeps it for as
    // long as it lives, so that a cancel still under way on another thread
    // never finds the connection gone.
    explicit OdbcStatement(SQLHDBC connection, std::shared_ptr<const void> owner = {});
    ~OdbcStatement();
    OdbcStatement(const OdbcStatement &) = delete;
    OdbcStatement &operator=(const OdbcStatement &) = delete;

    void prepare(const std::string &sql);
    // Runs `sql`, a text without markers, and reads every result it gives to
    // its end, so that a failure of any statement in it is raised.
    void executeDirect(const std::string &sql);
    // Seconds the driver waits for the server to answer a statement; 0: for ever.
    void setTimeout(int seconds);
    // Binds `values` to the markers in order and runs the prepared text.
    void execute(const std::vector<DbValue> &values);

    // Whether the driver runs a text of several statements that return row
    // counts (insert, update, delete) in one execution and hands out their
    // results one after the other (SQLGetInfo: SQL_BATCH_SUPPORT).
    static bool runsBatches(SQLHDBC connection);
    // Runs the prepared text once for each of `sets` values, in order, in one
    // execution (an array of parameters): for each set, every statement of the
    // text in turn. `columns[c]` holds one value per set; marker i takes
    // column `markerColumns[i]`, so markers of one name share one array. Every
    // result of every set is read, so that a failure of any statement is
    // raised. Returns false, having run nothing, when the driver does not take
    // arrays of that size or a column's values differ in kind from set to set.
    bool executeSets(const std::vector<std::vector<DbValue>> &columns,
                     const std::vector<int> &markerColumns, std::size_t sets);

    // The columns of the result the last execute() gave; empty for a statement without rows.
    const std::vector<Column> &columns() const { return m_columns; }
    bool fetch();
    // The value of `column` in the current row; each column may be read once
    // per row, in increasing order. Throws OdbcFailure for a type that cannot
    // be read without changing it.
    DbValue value(int column);
    void closeCursor();

    // Callable from another thread while execute() or fetch() runs. It may
    // wait on the network (psqlODBC opens a connection of its own to ask the
    // server): see cancelWithoutWaiting().
    void cancel();

    // The driver's file name ("psqlodbcw.so") and the server's product
    // ("PostgreSQL"), as the driver reports them; empty when it does not.
    const std::string &driverName() const { return m_driverName; }
    const std::string &dbmsName() const { return m_dbmsName; }

  private:
    struct Bindings;
    // Binds `fresh`, or refills the buffers bound already when they have its
    // shape. False, with nothing bound, when the driver takes no array of
    // that size.
    bool bindParameters(std::unique_ptr<Bindings> fresh);
    void forgetBindings();
    void check(SQLRETURN r) const;
    // Checks the result of an execution, then reads every further result to
    // its end; a statement of a batch that failed while the rest went on
    // shows only there.
    void readEveryResult(SQLRETURN executed);
    void describeResult();

    std::string m_driverName;
    std::string m_dbmsName;
    // SQL Server: dates go to it as text, which it converts itself (see bound()).
    bool m_serverConvertsDates = false;
    bool m_floatsExact = true;
    std::shared_ptr<const void> m_owner;
    SQLHSTMT m_statement = SQL_NULL_HSTMT;
    std::vector<Column> m_columns;
    std::unique_ptr<Bindings> m_bindings;
};
