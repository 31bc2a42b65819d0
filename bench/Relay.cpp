#include "Relay.h"

#include "OdbcDataSources.h"

#include <stdexcept>

Relay::Relay(double rttMs, BenchTarget target) : m_relay(Target::port(target), rttMs)
{
    if (target != BenchTarget::PostgreSql)
        return;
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
    m_ownSource = true;
}

Relay::~Relay()
{
    if (m_ownSource)
        qputenv("ODBCINI", m_previousOdbcIni);
}

QString Relay::dataSource()
{
    return QStringLiteral("ScaffoldingBenchRelay");
}
