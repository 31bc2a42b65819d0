#pragma once

#include <cstdint>
#include <string>
#include <vector>

class DbConnection;

// Where a connection goes: the server's TCP port, and its address where it
// is written as one ("127.0.0.1", "::1"; "localhost" stands for both). A
// port of 0 stands for any: a data source whose server the tool cannot
// tell (FreeTDS's own configuration names it).
struct SocketPeer
{
    int port = 0;
    std::string host;
};

// The network sockets behind an ODBC connection. A driver that waits on a
// server that no longer answers (a frozen server process, a network that
// went away) cannot always be stopped through ODBC: a cancel request is
// another message the server does not receive. Shutting the connection's
// sockets down ends the wait at once; the server rolls the transaction back
// when it notices, or at its own time limits.
//
// A connection's sockets are the TCP sockets to its server's address and
// port that its connect opened: a Unix-domain socket (a desktop bus), a
// socket to another server, and one to the same server that was open before
// the connect began (another connection's, one of the tests') are never
// touched. Connects go one at a time, so that two of the tool's own cannot
// take each other's sockets; a socket that another thread opens to the very
// same server while a login is under way would be taken for the login's.
class ConnectionSockets
{
  public:
    // The connect under way, from construction to destruction: cutConnect()
    // shuts down the sockets it has opened so far to `peer`. Holds the lock
    // that makes connects go one at a time.
    class Connect
    {
      public:
        explicit Connect(SocketPeer peer);
        ~Connect();
        Connect(const Connect &) = delete;
        Connect &operator=(const Connect &) = delete;

        // Records the sockets the connect opened as `connection`'s.
        void keepFor(const DbConnection *connection);
    };

    // Shuts down (without closing) the sockets recorded for `connection`; the
    // driver then fails its pending call as if the line had been cut.
    static void cut(const DbConnection *connection);
    // Forgets the sockets of a connection that is going away.
    static void forget(const DbConnection *connection);

    // Shuts down the sockets that the connect under way has opened so far: a
    // login the server never answers then fails at once. Callable from
    // another thread while that connect waits; with none under way it does
    // nothing. Returns at once.
    static void cutConnectInProgress();

    struct Socket
    {
        int fd = -1;
        std::uint64_t inode = 0; // tells a reused descriptor number from the one recorded

        friend bool operator==(const Socket &, const Socket &) = default;
    };
    // This process's TCP sockets to `peer`, connected or connecting.
    static std::vector<Socket> socketsTo(const SocketPeer &peer);
};
