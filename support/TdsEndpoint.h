#pragma once

// A TDS endpoint on 127.0.0.1 for tests of the SQL Server path through the
// real FreeTDS driver. It is a test server, not a database: it speaks just
// enough TDS 7.x for a client to log in and run the seeding's statements, it
// answers them as a server would, and it records what arrives.
//
// What it does:
//  - PRELOGIN: records the client's encryption byte and answers that the
//    server does not support encryption, so that the login arrives in clear;
//  - LOGIN7: records the TDS version, host, user, password (decoded), application,
//    server name, client library, language and database; then either refuses the
//    login (ERROR 18456, class 14, "Login failed for user '<name>'.") and closes,
//    or acknowledges it (ENVCHANGE database, collation, language and packet size,
//    LOGINACK, DONE);
//  - every request gets a number (its round trip), and every statement it
//    carries is recorded with that number: the text, the procedure, and every
//    parameter's wire type and value;
//  - SQL batches and RPCs (sp_executesql, sp_prepare, sp_execute, sp_prepexec,
//    sp_unprepare, several RPCs in one request) run their text statement by
//    statement (split at ';' outside quotes), each answered on its own:
//      "SET IMPLICIT_TRANSACTIONS|XACT_ABORT ON|OFF"
//                                        kept for the session, a bare DONE;
//      "SET ..." (any other)             a bare DONE, changing nothing;
//      "select ... from ObjectTbl ..."   one INT column, "userid", and no row,
//                                        or one row when setObjectPresent(true);
//      "select ... from Users ..."       one INT column, "user01", a row per
//                                        id of setUsers(), in that order;
//      "insert into ObjectTbl|BackObjectTbl(columns) values(markers)"
//                                        recorded as one row (TdsInsert: the
//                                        columns with their parameters' values)
//                                        and answered with a row count of 1,
//                                        or refused with ERROR 547 (class 16)
//                                        and INFO 3621 ("The statement has been
//                                        terminated.") when its userid is the
//                                        one of refuseInsertOf();
//      "COMMIT [TRANSACTION]"            commits the open transaction, or is
//                                        refused with ERROR 3902 when none is;
//      "IF @@TRANCOUNT > 0 ROLLBACK [TRANSACTION]"
//                                        rolls back the open transaction, if any;
//      "IF @@TRANCOUNT = 0 RETURN"       ends its batch, without an error, when
//                                        no transaction is open;
//      anything else                     refused with an ERROR of its own
//                                        (StatementRefusal), so nothing else runs;
//    under IMPLICIT_TRANSACTIONS a select from a table or an insert opens a
//    transaction where none is open (with its ENVCHANGE); under XACT_ABORT a
//    refused insert rolls the open transaction back and ends its batch (the
//    rest of its procedure's text), while the next RPC of the same request
//    runs on, in a new transaction; without XACT_ABORT a refused statement
//    stops nothing; statements in a batch answer with DONE, in a procedure
//    with DONEINPROC, then RETURNSTATUS, sp_prepare's and sp_prepexec's
//    handle as RETURNVALUE, and DONEPROC;
//  - transaction manager requests: records them and answers begin, commit and
//    rollback with the matching ENVCHANGE and DONE; the rows inserted in a
//    transaction take its fate (committed or rolled back), rows inserted
//    outside one count as committed at once;
//  - its LOGINACK names the product "Microsoft SQL Server", as SQL Server's does.
//
// What it does not check, or do:
//  - no encryption, no SSPI or federated authentication, no MARS, no session
//    state but the two options above, and a transaction locks nothing;
//  - no tables: a select's WHERE is not evaluated (the ObjectTbl answer is the
//    one set, whatever the name asked for), an insert's values are not checked
//    against any column type, and nothing is read back from the rows recorded;
//  - an insert's values must be parameter markers (@P1, @name): a literal in
//    the values list is recorded as its text, not read as a value;
//  - it trusts the lengths the client sends only as far as the buffer reaches
//    (a short or malformed message is recorded as such and the connection closed);
//  - it does not validate the LOGIN7 option flags, the client's packet size or
//    the ALL_HEADERS of a request (it skips them), nor set DONE_INXACT;
//  - a procedure's RETURNSTATUS is 0, or -6 after a refused statement, and
//    comes before its RETURNVALUE; neither is checked against a real server;
//  - parameter types it has no need for (XML, UDT, sql_variant, table-valued)
//    end the reading of that RPC's parameters; the record says so;
//  - it answers one request at a time per connection.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QVariant>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

struct TdsLogin
{
    std::uint8_t clientEncryption = 0xFF; // PRELOGIN's ENCRYPTION byte; 0xFF: none sent
    QString clientInstance;               // PRELOGIN's INSTOPT
    std::uint32_t tdsVersion = 0;         // as LOGIN7 carries it, e.g. 0x74000004 for 7.4
    std::uint32_t packetSize = 0;
    QString hostName;
    QString userName;
    QString password;
    QString appName;
    QString serverName;
    QString clientLibrary;
    QString language;
    QString database;

    // "7.4" for 0x74000004, "7.1" for 0x71000001 and so on.
    QString tdsVersionText() const;
};

struct TdsParameter
{
    QString name;
    std::uint8_t wireType = 0; // the TYPE_INFO byte, e.g. 0xE7 for NVARCHAR
    QString typeName;          // "NVARCHAR(22)", "VARCHAR(11)", "INTN(4)", ...
    QVariant value;            // QString for N-types, QByteArray for 8-bit text and binary,
                               // qlonglong for integers, a null QVariant for NULL
};

struct TdsStatement
{
    enum class Kind { Batch, Rpc, TransactionManager };
    Kind kind = Kind::Batch;
    QString procedure;              // for an RPC: "sp_executesql", "sp_prepare", ... or its name
    QString text;                   // the batch; the statement of sp_executesql / sp_prepare /
                                    // sp_prepexec; for a transaction manager request, what it asked
    QString parameterDefinitions;   // "@P1 NVARCHAR(11)", as the RPC declared them
    QList<TdsParameter> parameters; // every RPC parameter, in order
    QString note;                   // what could not be read, if anything
    int request = 0;                // the request (round trip) that carried it, from 1
};

// One row an insert statement wrote, or tried to write.
struct TdsInsert
{
    enum class Fate { Open, Committed, RolledBack, Refused };
    QString table;              // as the statement names it, e.g. "ObjectTbl"
    QList<TdsParameter> values; // each column's value; `name` is the column
    int request = 0;            // the request (round trip) that carried it
    Fate fate = Fate::Open;     // Open while its transaction is

    // The value of `column` (any letter case); an invalid QVariant when absent.
    QVariant value(const QString &column) const;
};

class TdsEndpoint
{
  public:
    enum class Logins { Refuse, Accept };

    // The text of the ERROR that refuses a statement.
    static const QString StatementRefusal;

    explicit TdsEndpoint(Logins logins);
    ~TdsEndpoint(); // stops listening and ends every connection
    TdsEndpoint(const TdsEndpoint &) = delete;
    TdsEndpoint &operator=(const TdsEndpoint &) = delete;

    // Listens on 127.0.0.1; port 0 takes a free one. False, with errorString(),
    // when the port cannot be had.
    bool listen(std::uint16_t port = 0);
    std::uint16_t port() const { return m_port; }
    QString errorString() const { return m_error; }

    // Every connection accepted so far, with or without a login.
    int connections() const;
    QList<TdsLogin> logins() const;
    QList<TdsStatement> statements() const;
    // Every row insert statements wrote or tried to, in arrival order.
    QList<TdsInsert> inserts() const;

    // What the tables hold, for the selects this endpoint answers.
    void setUsers(const QList<qint32> &ids);
    void setObjectPresent(bool present);
    // Refuses every insert whose userid is `userid`, as a constraint would.
    void refuseInsertOf(qint32 userid);

  private:
    void acceptLoop();
    void serve(int fd);

    Logins m_logins;
    int m_listenFd = -1;
    std::uint16_t m_port = 0;
    QString m_error;
    std::atomic<bool> m_stopping{false};
    std::thread m_acceptThread;

    mutable std::mutex m_mutex;
    std::vector<std::thread> m_connectionThreads;
    std::vector<int> m_connectionFds;
    int m_connections = 0;
    QList<TdsLogin> m_loginRecords;
    QList<TdsStatement> m_statementRecords;
    QList<TdsInsert> m_insertRecords;
    int m_requests = 0;
    QList<qint32> m_users;
    bool m_objectPresent = false;
    std::optional<qint32> m_refusedUser;

    friend class TdsSession;
};

// The SQL Browser's answer on UDP 127.0.0.1:1434 for named instances: a client
// asking for an instance it knows (0x04 + name, any letter case) gets
// "ServerName;...;InstanceName;<name>;IsClustered;No;Version;...;tcp;<port>;;",
// and one asking for every instance (0x02 or 0x03) gets them all. Unknown
// instances get no answer, as from the real service. It does not check who asks.
class SqlBrowserAnswer
{
  public:
    SqlBrowserAnswer();
    ~SqlBrowserAnswer();
    SqlBrowserAnswer(const SqlBrowserAnswer &) = delete;
    SqlBrowserAnswer &operator=(const SqlBrowserAnswer &) = delete;

    void addInstance(const QString &name, std::uint16_t tcpPort);

    // False, with errorString(), when UDP port 1434 on 127.0.0.1 is taken.
    bool listen(std::uint16_t port = 1434);
    QString errorString() const { return m_error; }

    // The instance names asked for, in order ("*" for a request for all).
    QStringList requests() const;

  private:
    void loop();
    QByteArray answerFor(const QString &instance) const;

    struct Instance
    {
        QString name;
        std::uint16_t port;
    };

    int m_fd = -1;
    QString m_error;
    std::atomic<bool> m_stopping{false};
    std::thread m_thread;
    mutable std::mutex m_mutex;
    QList<Instance> m_instances;
    QStringList m_requests;
};
