#pragma once

#include <QByteArray>
#include <QString>

// The throwaway PostgreSQL that scripts/with-testdb starts, as its
// environment names it (SCAFFOLDING_TEST_*): its ODBC data source, the test
// login and its port.
namespace TestServer {

// Whether the variables are set; otherwise `why` says how to start the server.
bool running(QString *why = nullptr);

QString dataSource();
QString user();
QString password();
int port();

// A "RerAzeViv.ini" naming this login, password and server, each value read
// back exactly.
QByteArray settingsFile(const QString &password = TestServer::password(),
                        const QString &server = TestServer::dataSource(),
                        const QString &userName = TestServer::user());

// The connection string the program builds from that settings file, by the
// program's own builder. Throws std::runtime_error when no scratch file can
// be written.
QString connectionString(const QString &password = TestServer::password(),
                         const QString &dataSource = TestServer::dataSource(),
                         const QString &userName = TestServer::user());

} // namespace TestServer
