/*
 * Finds the process's own TCP sockets to a server by matching the inodes of its open descriptors
 * with the kernel's TCP tables, and shuts down those that belong to one connection. What a connect
 * opened is the difference between two such searches, one made before it began and one made later.
 * A Connect object therefore has to be built before the driver connects, and keepFor() called
 * while it still lives. The result goes into a registry keyed by the connection's address, which
 * cut() reads and forget() clears.
 */
#include "db/ConnectionSockets.h"

#include "base/Text.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <utility>

#include <arpa/inet.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using Socket = ConnectionSockets::Socket;

// A TCP socket's far end as the kernel lists it in /proc/net/tcp and tcp6:
// the address in its bytes as they stand (IPv4 as an IPv4-mapped IPv6
// address), and the port. Connecting sockets are there too, with the
// address their SYN went to, where getpeername() knows nothing yet.
struct RemoteEnd
{
    std::string address; // 16 bytes
    int port = 0;
};

// Ten zero bytes, two of 0xFF and the four address bytes make 16, so an IPv4 server compares equal
// whether its socket is listed in tcp or, as a mapped address, in tcp6.
std::string mappedIPv4(const unsigned char bytes[4])
{
    std::string address(10, '\0');
    address += std::string(2, '\xff');
    address.append(reinterpret_cast<const char *>(bytes), 4);
    return address;
}

// "0100007F:1F90" (IPv4, each 32-bit word in the host's order) or
// 32 hex digits (IPv6, four such words), then the port in hex.
std::optional<RemoteEnd> parseEnd(const std::string &text)
{
    const std::size_t colon = text.find(':');
    if (colon == std::string::npos)
        return std::nullopt;
    const std::string hex = text.substr(0, colon);
    RemoteEnd end;
    end.port = int(std::strtol(text.c_str() + colon + 1, nullptr, 16));
    if (hex.size() != 8 && hex.size() != 32)
        return std::nullopt;
    std::string bytes;
    for (std::size_t word = 0; word < hex.size(); word += 8) {
        const std::uint32_t value = std::uint32_t(std::stoul(hex.substr(word, 8), nullptr, 16));
        bytes.append(reinterpret_cast<const char *>(&value), 4);
    }
    end.address =
        hex.size() == 8 ? mappedIPv4(reinterpret_cast<const unsigned char *>(bytes.data())) : bytes;
    return end;
}

std::map<std::uint64_t, RemoteEnd> tcpRemoteEnds()
{
    std::map<std::uint64_t, RemoteEnd> ends;
    for (const char *table : {"/proc/self/net/tcp", "/proc/self/net/tcp6"}) {
        std::ifstream in(table);
        std::string line;
        std::getline(in, line); // the heading
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout;
            std::uint64_t inode = 0;
            // The inode is the tenth field; the queue and timer pairs are joined by colons, so
            // each reads as one word.
            if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >>
                  uid >> timeout >> inode))
                continue;
            if (state == "0A") // listening
                continue;
            // Inode 0 belongs to no open descriptor, as with connections in TIME_WAIT.
            if (const std::optional<RemoteEnd> end = parseEnd(remote); end && inode != 0)
                ends[inode] = *end;
        }
    }
    return ends;
}

// The addresses a host written as an address stands for; empty: any.
std::vector<std::string> addressesOf(const std::string &host)
{
    const std::string text(Text::trimmed(host));
    if (Text::equalsIgnoringCase(text, "localhost")) {
        const unsigned char v4[4] = {127, 0, 0, 1};
        std::string v6(15, '\0');
        v6 += '\1';
        return {mappedIPv4(v4), v6};
    }
    unsigned char v4[4];
    if (inet_pton(AF_INET, text.c_str(), v4) == 1)
        return {mappedIPv4(v4)};
    unsigned char v6[16];
    if (inet_pton(AF_INET6, text.c_str(), v6) == 1)
        return {std::string(reinterpret_cast<const char *>(v6), 16)};
    // No name lookup is made: a host name such as "dbhost" gives an empty list, and socketsAt()
    // then goes by the port alone.
    return {};
}

std::vector<Socket> socketsAt(const SocketPeer &peer)
{
    const std::map<std::uint64_t, RemoteEnd> ends = tcpRemoteEnds();
    const std::vector<std::string> addresses = addressesOf(peer.host);
    std::vector<Socket> found;
    rlimit limit{};
    // Descriptors have to be tried one by one. The bound is the process's own limit, but no more
    // than 65536, and 1024 where the limit is unknown or infinite.
    int highest = 1024;
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
        highest = int(std::min<rlim_t>(limit.rlim_cur, 65536));
    for (int fd = 0; fd < highest; ++fd) {
        struct stat info
        {
        };
        if (fstat(fd, &info) != 0 || !S_ISSOCK(info.st_mode))
            continue;
        // fstat() reports for a socket the same inode number that the TCP tables list, which is
        // what ties a descriptor to its far end.
        const auto end = ends.find(std::uint64_t(info.st_ino));
        if (end == ends.end())
            continue; // not TCP: a Unix-domain socket, UDP, ...
        if (peer.port != 0 && end->second.port != peer.port)
            continue;
        if (!addresses.empty() &&
            std::find(addresses.begin(), addresses.end(), end->second.address) == addresses.end())
            continue;
        found.push_back({fd, std::uint64_t(info.st_ino)});
    }
    return found;
}

void shutDown(const std::vector<Socket> &sockets)
{
    for (const Socket &s : sockets) {
        struct stat info
        {
        };
        // The driver may have closed the descriptor since, and its number may now stand for
        // something else; the inode shows that. The descriptor stays open because the driver owns
        // it and will close it.
        if (fstat(s.fd, &info) == 0 && std::uint64_t(info.st_ino) == s.inode)
            shutdown(s.fd, SHUT_RDWR);
    }
}

std::vector<Socket> without(std::vector<Socket> sockets, const std::vector<Socket> &known)
{
    // Number and inode both have to match, so a new socket on a reused descriptor number still
    // counts as new.
    std::erase_if(sockets, [&](const Socket &s) {
        return std::find(known.begin(), known.end(), s) != known.end();
    });
    return sockets;
}

struct Registry
{
    std::mutex mutex;
    // The pointer is only compared, never followed. An entry has to go before another connection
    // can get the same address, or a cut would reach the wrong sockets.
    std::vector<std::pair<const DbConnection *, std::vector<Socket>>> connections;
};

Registry &registry()
{
    static Registry r;
    return r;
}

// The connect under way: where it goes and the sockets to there that were
// open before it began, which are not its own.
struct ConnectUnderWay
{
    // Held for the whole life of a Connect, and taken before `mutex`.
    std::mutex oneAtATime;
    // Guards the fields below and is held only briefly, so that another thread can get at them
    // during a login.
    std::mutex mutex;
    bool underWay = false;
    SocketPeer peer;
    std::vector<Socket> before;
};

ConnectUnderWay &connectUnderWay()
{
    static ConnectUnderWay c;
    return c;
}

// The caller holds c.mutex, since `peer` and `before` are read here; locking it again would
// deadlock.
std::vector<Socket> openedByTheConnect()
{
    ConnectUnderWay &c = connectUnderWay();
    return without(socketsAt(c.peer), c.before);
}

} // namespace

std::vector<Socket> ConnectionSockets::socketsTo(const SocketPeer &peer)
{
    return socketsAt(peer);
}

ConnectionSockets::Connect::Connect(SocketPeer peer)
{
    ConnectUnderWay &c = connectUnderWay();
    // Waits until the Connect before it is destroyed, so one thread must not have two at once.
    c.oneAtATime.lock();
    const std::lock_guard lock(c.mutex);
    // The search comes before the driver opens anything, and before `peer` is moved from on the
    // next line.
    c.before = socketsAt(peer);
    c.peer = std::move(peer);
    c.underWay = true;
}

// The connect is marked as over before the next one is let in. This has to run on the thread that
// built the object, because a std::mutex is unlocked by the thread that locked it.
ConnectionSockets::Connect::~Connect()
{
    ConnectUnderWay &c = connectUnderWay();
    {
        const std::lock_guard lock(c.mutex);
        c.underWay = false;
    }
    c.oneAtATime.unlock();
}

void ConnectionSockets::Connect::keepFor(const DbConnection *connection)
{
    std::vector<Socket> opened;
    {
        ConnectUnderWay &c = connectUnderWay();
        const std::lock_guard lock(c.mutex);
        opened = openedByTheConnect();
    }
    // c.mutex is already released here, so the two locks are not nested. An older entry for the
    // same address is replaced.
    Registry &r = registry();
    const std::lock_guard lock(r.mutex);
    std::erase_if(r.connections, [&](const auto &entry) { return entry.first == connection; });
    r.connections.emplace_back(connection, std::move(opened));
}

void ConnectionSockets::cut(const DbConnection *connection)
{
    Registry &r = registry();
    const std::lock_guard lock(r.mutex);
    for (const auto &[owner, sockets] : r.connections) {
        if (owner == connection)
            shutDown(sockets);
    }
}

void ConnectionSockets::forget(const DbConnection *connection)
{
    Registry &r = registry();
    const std::lock_guard lock(r.mutex);
    std::erase_if(r.connections, [&](const auto &entry) { return entry.first == connection; });
}

// Leaves oneAtATime alone: the connecting thread holds it until its login ends, so waiting for it
// would defeat the cut.
void ConnectionSockets::cutConnectInProgress()
{
    ConnectUnderWay &c = connectUnderWay();
    const std::lock_guard lock(c.mutex);
    if (c.underWay)
        shutDown(openedByTheConnect());
}
