#pragma once

#include <QByteArray>
#include <QString>

// The user data sources of a test: unixODBC reads the file that ODBCINI names
// once, at its first use in the process, so a test adds its own sources
// before anything asks unixODBC.
namespace OdbcDataSources {

// The Driver line of data source `source` in the file that ODBCINI names;
// empty when there is none.
QString driverOf(const QString &source);

// Copies the file that ODBCINI names into `folder` with `entries` (ini text:
// one or more "[Name]" sections) after it, and points ODBCINI at the copy.
// Returns what went wrong, or an empty text.
QString addSources(const QString &folder, const QByteArray &entries);

// The same with one source, `name`, through the test database's driver to a
// server of the test's own on 127.0.0.1 at `port`.
QString addLocalSource(const QString &folder, const QString &name, int port);

} // namespace OdbcDataSources
