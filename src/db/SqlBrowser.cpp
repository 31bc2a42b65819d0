#include "db/SqlBrowser.h"

#include "db/DbError.h"

#include "base/Text.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <vector>
#include <future>
#include <memory>
#include <thread>

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace {

// The tool asks the Browser itself on Windows too: the drivers for Windows
// that ask it themselves (Microsoft's) never come here, and FreeTDS, which
// does, waits as long there as anywhere. The few calls that differ between
// Winsock and POSIX sockets are these.
#ifdef _WIN32
using SocketHandle = SOCKET;
constexpr SocketHandle noSocket = INVALID_SOCKET;

// Winsock serves a process only after WSAStartup; once is enough, and the
// count it keeps is never given back (the process ends with it).
void prepareSockets()
{
    static const bool started = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    (void)started;
}

SocketHandle openUdpSocket(int family)
{
    // Not handed down to a program the tool might start.
    return WSASocketW(family, SOCK_DGRAM, 0, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
}

void closeSocket(SocketHandle s)
{
    ::closesocket(s);
}

std::string lastSocketError()
{
    return "Windows error " + std::to_string(WSAGetLastError());
}

bool waitReadable(SocketHandle s, int milliseconds)
{
    WSAPOLLFD p{s, POLLRDNORM, 0};
    return ::WSAPoll(&p, 1, milliseconds) > 0;
}
#else
using SocketHandle = int;
constexpr SocketHandle noSocket = -1;

void prepareSockets() {}

SocketHandle openUdpSocket(int family)
{
    return ::socket(family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
}

void closeSocket(SocketHandle s)
{
    ::close(s);
}

std::string lastSocketError()
{
    return std::strerror(errno);
}

bool waitReadable(SocketHandle s, int milliseconds)
{
    pollfd p{s, POLLIN, 0};
    return ::poll(&p, 1, milliseconds) > 0;
}
#endif

constexpr char browserPort[] = "1434";
constexpr unsigned char askForOneInstance = 0x04; // CLNT_UCAST_INST
constexpr unsigned char serverResponse = 0x05;    // SVR_RESP
constexpr auto betweenAsks = std::chrono::seconds(1);

using Clock = std::chrono::steady_clock;

struct AddressInfo
{
    addrinfo *list = nullptr;
    int error = 0;
    ~AddressInfo()
    {
        if (list)
            freeaddrinfo(list);
    }
};

// The host's addresses, looked up on a thread of its own: a name server
// that does not answer must not hold the lookup past `until`.
std::shared_ptr<AddressInfo> lookUp(const std::string &host, Clock::time_point until)
{
    auto promise = std::make_shared<std::promise<std::shared_ptr<AddressInfo>>>();
    std::future<std::shared_ptr<AddressInfo>> found = promise->get_future();
    std::thread([promise, name = host] {
        auto info = std::make_shared<AddressInfo>();
        addrinfo hints{};
        // IPv4 first, as the drivers connect: "localhost" is then 127.0.0.1.
        hints.ai_family = AF_INET;
        hints.ai_socktype = SOCK_DGRAM;
        info->error = getaddrinfo(name.c_str(), browserPort, &hints, &info->list);
        if (info->error != 0) {
            hints.ai_family = AF_UNSPEC;
            info->error = getaddrinfo(name.c_str(), browserPort, &hints, &info->list);
        }
        promise->set_value(info);
    }).detach();
    if (found.wait_until(until) != std::future_status::ready)
        return nullptr;
    return found.get();
}

// "ServerName;DB01;InstanceName;OFFICE;IsClustered;No;Version;16.0.1000.6;tcp;1533;np;...;;"
int tcpPortOf(const std::string &answer, const std::string &instance, bool *found)
{
    const std::vector<std::string> fields = Text::split(answer, ';');
    *found = false;
    for (std::size_t i = 0; i + 1 < fields.size(); i += 2) {
        if (Text::equalsIgnoringCase(fields[i], "InstanceName"))
            *found = Text::equalsIgnoringCase(fields[i + 1], instance);
        if (*found && Text::equalsIgnoringCase(fields[i], "tcp"))
            return std::atoi(fields[i + 1].c_str());
    }
    return 0;
}

} // namespace

int sqlBrowserInstancePort(const std::string &host, const std::string &instance,
                           int timeLimitSeconds)
{
    const int limit = std::max(timeLimitSeconds, 1);
    const Clock::time_point until = Clock::now() + std::chrono::seconds(limit);
    prepareSockets();
    const std::string giveThePort =
        "; give the instance's port in ServerName instead (" + host + "\\" + instance + ",port)";
    const std::shared_ptr<AddressInfo> info = lookUp(host, until);
    if (!info)
        throw DbError(
            "The address of " + host + " was not found within " + std::to_string(limit) + " s");
    if (info->error != 0 || !info->list)
        throw DbError("The host " + host + " of the SQL Server instance " + instance +
                      " was not found (" + gai_strerror(info->error) + ")");
    const addrinfo *to = info->list;
    const SocketHandle fd = openUdpSocket(to->ai_family);
    if (fd == noSocket)
        throw DbError(std::string("No UDP socket to ask the SQL Server Browser: ") +
                      lastSocketError());
    const std::unique_ptr<SocketHandle, void (*)(SocketHandle *)> closing(
        new SocketHandle(fd), [](SocketHandle *f) {
            closeSocket(*f);
            delete f;
        });
    std::string ask(1, char(askForOneInstance));
    ask += instance;
    ask += '\0';
    Clock::time_point nextAsk = Clock::now();
    for (;;) {
        const Clock::time_point now = Clock::now();
        if (now >= until)
            break;
        if (now >= nextAsk) {
            ::sendto(fd, ask.data(), int(ask.size()), 0, to->ai_addr, int(to->ai_addrlen));
            nextAsk = now + betweenAsks;
        }
        const auto wait =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::min(nextAsk, until) - now);
        if (!waitReadable(fd, int(std::max<long long>(wait.count(), 1))))
            continue;
        char buffer[4096];
        const auto n = ::recv(fd, buffer, int(sizeof buffer), 0);
        if (n < 3 || static_cast<unsigned char>(buffer[0]) != serverResponse)
            continue; // refused (ICMP port unreachable) or not an answer: ask again
        bool found = false;
        const int port = tcpPortOf(std::string(buffer + 3, std::size_t(n - 3)), instance, &found);
        if (!found)
            throw DbError("The SQL Server Browser on " + host + " knows no instance " + instance +
                          giveThePort);
        if (port < 1 || port > 65535)
            throw DbError("The SQL Server instance " + instance + " on " + host +
                          " takes no TCP connections (the SQL Server Browser names no TCP port "
                          "for it)" +
                          giveThePort);
        return port;
    }
    throw DbError("The SQL Server Browser on " + host + " (UDP port " + browserPort +
                  ") did not answer for the instance " + instance + " within " +
                  std::to_string(limit) + " s" + giveThePort);
}
