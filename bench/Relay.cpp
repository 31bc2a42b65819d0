#include "Relay.h"

#include "OdbcDataSources.h"
#include "TestServer.h"

#include <stdexcept>

Relay::Relay(double rttMs) : m_relay(quint16(TestServer::port()), rttMs)
{
    if (!m_folder.isValid())
        throw std::runtime_error("no temporary folder for the relay's data source");
    m_previousOdbcIni = qgetenv("ODBCINI");
    // The same driver as the test's own data source, reached at the relay's port.
    const QString error = OdbcDataSources::addSources(
        m_folder.path(), "[" + dataSource().toUtf8() +
                             "]\nDriver=PostgreSQL Unicode\nServername=127.0.0.1\nPort=" +
                             QByteArray::number(m_relay.port()) + "\nSSLmode=disable\n");
    if (!error.isEmpty())
        throw std::runtime_error(error.toStdString());
}

Relay::~Relay()
{
    qputenv("ODBCINI", m_previousOdbcIni);
}

QString Relay::dataSource()
{
    return QStringLiteral("ScaffoldingBenchRelay");
}
