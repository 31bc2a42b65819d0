#include "db/ConnectionSockets.h"

// On Windows there is no cut: the tool cannot find a connection's sockets.
// The driver opens them inside its own DLL and hands out no handle, and
// Windows lists a process's TCP connections (GetExtendedTcpTable) by address
// and process, not by the handle that shutdown() would need. Under Wine it is
// further out of reach still: odbc32.dll passes every call to the host's
// unixODBC, whose drivers hold Linux descriptors the Windows side never sees.
//
// So every entry point here does nothing, and the bounded waits come from
// what ODBC offers instead:
//   - the login: SQL_ATTR_LOGIN_TIMEOUT, which DbConnection::open always sets
//     (the caller's limit, or its own default); the watchdog's cut at the
//     limit's end is a no-op here;
//   - a statement, a fetch, the commit: SQL_ATTR_QUERY_TIMEOUT (or the
//     server's own limit, where the connection says the server keeps it),
//     then SQLCancel from the watchdog's thread (DbComponent::runWatched).
// A driver that keeps neither limit and ignores the cancel therefore waits
// as long as its network does: the time limits hold on Windows only as far
// as the driver keeps them. Microsoft's drivers keep both.
//
// Connect keeps no lock either: with nothing recorded, two connects cannot
// take each other's sockets.

ConnectionSockets::Connect::Connect(SocketPeer) {}

ConnectionSockets::Connect::~Connect() = default;

void ConnectionSockets::Connect::keepFor(const DbConnection *) {}

void ConnectionSockets::cut(const DbConnection *) {}

void ConnectionSockets::forget(const DbConnection *) {}

void ConnectionSockets::cutConnectInProgress() {}

std::vector<ConnectionSockets::Socket> ConnectionSockets::socketsTo(const SocketPeer &)
{
    return {};
}
