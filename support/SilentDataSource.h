#pragma once

#include "OdbcDataSources.h"
#include "SilentServer.h"

#include <QString>
#include <QTemporaryDir>

#include <utility>

// A SilentServer reached through an ODBC data source of its own, `name`,
// through the test database's driver: a psqlODBC login that is never
// answered.
class SilentDataSource
{
  public:
    explicit SilentDataSource(
        QString name, SilentServer::Handshake handshake = SilentServer::Handshake::Completed)
        : m_server(handshake), m_name(std::move(name))
    {}

    // Puts the data source in place; unixODBC reads the sources once, at its
    // first use in the process, so this comes before. Returns what went
    // wrong, or an empty text.
    QString add() const
    {
        if (m_server.port() == 0)
            return QStringLiteral("could not listen on 127.0.0.1");
        return OdbcDataSources::addLocalSource(m_folder.path(), m_name, m_server.port());
    }

    const QString &name() const { return m_name; }
    int port() const { return m_server.port(); }

  private:
    SilentServer m_server;
    QTemporaryDir m_folder;
    QString m_name;
};
