#pragma once

#include "RelayProcess.h"

#include <QString>
#include <QTemporaryDir>

// latency-relay between the bench's children and the test database, with a
// data source of its own that leads through it. While a Relay lives, ODBCINI
// names a copy of the test's data sources plus that one, so that every
// program started meanwhile finds it.
class Relay
{
  public:
    // Throws std::runtime_error when the relay does not start.
    explicit Relay(double rttMs);
    ~Relay();
    Relay(const Relay &) = delete;
    Relay &operator=(const Relay &) = delete;

    // The data source that leads through the relay.
    static QString dataSource();

    RelayProcess::Traffic takeTraffic() { return m_relay.takeTraffic(); }

  private:
    RelayProcess m_relay;
    QTemporaryDir m_folder;
    QByteArray m_previousOdbcIni;
};
