#pragma once

#include <functional>
#include <memory>
#include <vector>

class DbConnection;

// The network sockets behind an ODBC connection. A driver that waits on a
// server that no longer answers (a frozen server process) cannot always be
// stopped through ODBC: a cancel request is another message the server does
// not answer. Shutting the connection's sockets down ends the wait at once;
// the server rolls the transaction back when it notices.
//
// The sockets are found by comparing the process's connected stream sockets
// before and after the connect, so connects go one at a time.
class ConnectionSockets
{
  public:
    // Runs `connect` and records the sockets it opened for the connection it returns.
    static std::shared_ptr<DbConnection>
    track(const std::function<std::shared_ptr<DbConnection>()> &connect);

    // Shuts down (without closing) the sockets recorded for `connection`; the
    // driver then fails its pending call as if the line had been cut.
    static void cut(const DbConnection *connection);

    // Shuts down the sockets that the connect under way in track() has opened
    // so far: a login the server never answers then fails at once. Callable
    // from another thread while that connect waits; with none under way it
    // does nothing.
    static void cutConnectInProgress();
};
