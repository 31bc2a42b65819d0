#pragma once

#include <QByteArray>
#include <QProcess>

// latency-relay in front of a server on this machine, at a network's
// round-trip time; the programs reach the server through port().
class RelayProcess
{
  public:
    // Throws std::runtime_error when the relay does not start.
    RelayProcess(quint16 serverPort, double rttMs);
    ~RelayProcess();
    RelayProcess(const RelayProcess &) = delete;
    RelayProcess &operator=(const RelayProcess &) = delete;

    quint16 port() const { return m_port; }

    struct Traffic
    {
        // Round trips in which the client waited for the server; -1 when
        // the connections did not end in time.
        qint64 exchanges = -1;
        // How late the relay forwarded pieces against their time.
        qint64 lateMicrosecondsMean = 0;
        qint64 lateMicrosecondsMax = 0;
    };
    // The traffic of the connections that ended since the last call; waits
    // up to a few seconds for those still open to end.
    Traffic takeTraffic();

  private:
    QProcess m_process;
    QByteArray m_output;
    quint16 m_port = 0;
};
