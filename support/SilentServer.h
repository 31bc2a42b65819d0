#pragma once

#include <QString>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

// A server on 127.0.0.1 that takes every connection and never says a word:
// the kernel completes the connections on its listening socket, and nothing
// ever reads from them or writes to them. A driver's login to it waits for an
// answer that does not come.
//
// With Handshake::Dropped it does not even complete the connection: its
// listen queue is full from the start, and the kernel drops every SYN, as a
// host that is down or a firewall does. A driver's connect stays under way.
class SilentServer
{
  public:
    enum class Handshake { Completed, Dropped };

    explicit SilentServer(Handshake handshake = Handshake::Completed)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        const int backlog = handshake == Handshake::Dropped ? 0 : SOMAXCONN;
        if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<sockaddr *>(&address), length) != 0 ||
            ::listen(m_fd, backlog) != 0 ||
            ::getsockname(m_fd, reinterpret_cast<sockaddr *>(&address), &length) != 0)
            return;
        // A queue of no places still takes one connection: this one fills it.
        if (handshake == Handshake::Dropped) {
            m_filler = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            if (m_filler < 0 ||
                ::connect(m_filler, reinterpret_cast<sockaddr *>(&address), length) != 0)
                return;
        }
        m_port = ntohs(address.sin_port);
    }
    ~SilentServer()
    {
        for (const int fd : {m_filler, m_fd}) {
            if (fd >= 0)
                ::close(fd);
        }
    }
    SilentServer(const SilentServer &) = delete;
    SilentServer &operator=(const SilentServer &) = delete;

    // 0 when it could not listen.
    int port() const { return m_port; }

  private:
    int m_fd = -1;
    int m_filler = -1;
    int m_port = 0;
};
