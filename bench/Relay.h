#pragma once

#include "BenchTarget.h"
#include "RelayProcess.h"

#include <QString>
#include <QTemporaryDir>

// latency-relay between the bench's children and the target's server. On the
// test database it has a data source of its own that leads through it: while
// a Relay lives, ODBCINI names a copy of the test's data sources plus that
// one, so that every program started meanwhile finds it. A T-SQL server is
// reached at 127.0.0.1,port().
class Relay
{
  public:
    // Throws std::runtime_error when the relay does not start.
    Relay(double rttMs, BenchTarget target);
    ~Relay();
    Relay(const Relay &) = delete;
    Relay &operator=(const Relay &) = delete;

    // The data source that leads through the relay.
    static QString dataSource();

    quint16 port() const { return m_relay.port(); }
    RelayProcess::Traffic takeTraffic() { return m_relay.takeTraffic(); }

  private:
    RelayProcess m_relay;
    QTemporaryDir m_folder;
    QByteArray m_previousOdbcIni;
    bool m_ownSource = false;
};
