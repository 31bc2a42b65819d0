#include "db/ConnectionSockets.h"

#include <algorithm>
#include <mutex>
#include <utility>

#include <cerrno>

#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct Socket
{
    int fd = -1;
    ino_t inode = 0; // tells a reused descriptor number from the one recorded

    friend bool operator==(const Socket &, const Socket &) = default;
};

// A connected stream, or a TCP socket whose handshake is still under way: a
// server that drops the connect's SYN (a host that is down, a firewall, a full
// listen queue) leaves the socket there, and a driver may wait on it as long
// as on a login that is never answered.
bool isConnectedOrConnecting(int fd)
{
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (getpeername(fd, reinterpret_cast<sockaddr *>(&address), &length) == 0)
        return true;
    if (errno != ENOTCONN)
        return false;
    int listening = 0;
    socklen_t flagLength = sizeof listening;
    if (getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &flagLength) != 0 || listening)
        return false;
    // Bound to a local port by connect(), which a socket never connected lacks.
    length = sizeof address;
    if (getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) != 0)
        return false;
    if (address.ss_family == AF_INET)
        return reinterpret_cast<const sockaddr_in &>(address).sin_port != 0;
    if (address.ss_family == AF_INET6)
        return reinterpret_cast<const sockaddr_in6 &>(address).sin6_port != 0;
    return false;
}

std::vector<Socket> connectedStreamSockets()
{
    std::vector<Socket> found;
    rlimit limit{};
    int highest = 1024;
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
        highest = int(std::min<rlim_t>(limit.rlim_cur, 65536));
    for (int fd = 0; fd < highest; ++fd) {
        struct stat info
        {
        };
        if (fstat(fd, &info) != 0 || !S_ISSOCK(info.st_mode))
            continue;
        int type = 0;
        socklen_t length = sizeof type;
        if (getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &length) != 0 || type != SOCK_STREAM)
            continue;
        if (isConnectedOrConnecting(fd))
            found.push_back({fd, info.st_ino});
    }
    return found;
}

struct Tracked
{
    std::weak_ptr<DbConnection> connection;
    // Compared rather than the weak pointer, so that a connection can be cut
    // from its destructor (the rollback there); an entry whose connection
    // has gone is removed before another can take its address.
    const DbConnection *address = nullptr;
    std::vector<Socket> sockets;
};

std::mutex &registryMutex()
{
    static std::mutex m;
    return m;
}

std::vector<Tracked> &registry()
{
    static std::vector<Tracked> r;
    return r;
}

void shutDown(const std::vector<Socket> &sockets)
{
    for (const Socket &s : sockets) {
        struct stat info
        {
        };
        if (fstat(s.fd, &info) == 0 && info.st_ino == s.inode)
            shutdown(s.fd, SHUT_RDWR);
    }
}

std::vector<Socket> openedSince(const std::vector<Socket> &before)
{
    std::vector<Socket> opened;
    for (const Socket &s : connectedStreamSockets()) {
        if (std::find(before.begin(), before.end(), s) == before.end())
            opened.push_back(s);
    }
    return opened;
}

// The sockets there were when the connect under way began; empty when none is.
struct ConnectInProgress
{
    std::mutex mutex;
    bool underWay = false;
    std::vector<Socket> before;
};

ConnectInProgress &connectInProgress()
{
    static ConnectInProgress c;
    return c;
}

// The connect under way for cutConnectInProgress(), while it lives.
class ConnectUnderWay
{
  public:
    explicit ConnectUnderWay(const std::vector<Socket> &before)
    {
        ConnectInProgress &inProgress = connectInProgress();
        const std::lock_guard lock(inProgress.mutex);
        inProgress.underWay = true;
        inProgress.before = before;
    }
    ~ConnectUnderWay()
    {
        ConnectInProgress &inProgress = connectInProgress();
        const std::lock_guard lock(inProgress.mutex);
        inProgress.underWay = false;
    }
    ConnectUnderWay(const ConnectUnderWay &) = delete;
    ConnectUnderWay &operator=(const ConnectUnderWay &) = delete;
};

} // namespace

std::shared_ptr<DbConnection>
ConnectionSockets::track(const std::function<std::shared_ptr<DbConnection>()> &connect)
{
    static std::mutex oneConnectAtATime;
    const std::lock_guard connecting(oneConnectAtATime);
    const std::vector<Socket> before = connectedStreamSockets();
    std::shared_ptr<DbConnection> connection;
    {
        const ConnectUnderWay underWay(before);
        connection = connect();
    }
    std::vector<Socket> opened = openedSince(before);

    const std::lock_guard lock(registryMutex());
    std::vector<Tracked> &r = registry();
    std::erase_if(r, [](const Tracked &t) { return t.connection.expired(); });
    r.push_back({connection, connection.get(), std::move(opened)});
    return connection;
}

void ConnectionSockets::cut(const DbConnection *connection)
{
    const std::lock_guard lock(registryMutex());
    for (const Tracked &t : registry()) {
        if (t.address == connection)
            shutDown(t.sockets);
    }
}

void ConnectionSockets::cutConnectInProgress()
{
    ConnectInProgress &inProgress = connectInProgress();
    const std::lock_guard lock(inProgress.mutex);
    if (inProgress.underWay)
        shutDown(openedSince(inProgress.before));
}
