#include "Relay.h"

#include "BenchServer.h"

#include <QFile>

#include <stdexcept>

Relay::Relay(double rttMs) : m_relay(quint16(BenchServer::port()), rttMs)
{
    if (!m_folder.isValid())
        throw std::runtime_error("no temporary folder for the relay's data source");
    m_previousOdbcIni = qgetenv("ODBCINI");
    QFile original(QString::fromLocal8Bit(m_previousOdbcIni));
    QFile copy(m_folder.filePath(QStringLiteral("odbc.ini")));
    if (!original.open(QIODevice::ReadOnly) || !copy.open(QIODevice::WriteOnly))
        throw std::runtime_error("cannot copy the test's data sources");
    // The same driver as the test's own data source, reached at the relay's port.
    copy.write(original.readAll() + "\n[" + dataSource().toUtf8() +
               "]\nDriver=PostgreSQL Unicode\nServername=127.0.0.1\nPort=" +
               QByteArray::number(m_relay.port()) + "\nSSLmode=disable\n");
    copy.close();
    qputenv("ODBCINI", QFile::encodeName(copy.fileName()));
}

Relay::~Relay()
{
    qputenv("ODBCINI", m_previousOdbcIni);
}

QString Relay::dataSource()
{
    return QStringLiteral("ScaffoldingBenchRelay");
}
