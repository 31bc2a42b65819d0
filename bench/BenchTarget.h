#pragma once

#include "BenchTexts.h"

#include <QByteArray>
#include <QString>

class Relay;

// The server that scaffolding-bench measures on (--target).
enum class BenchTarget {
    // The throwaway PostgreSQL of scripts/with-testdb, through psqlODBC and
    // its data source (SCAFFOLDING_TEST_*).
    PostgreSql,
    // The T-SQL server of scripts/bench-tsql, Babelfish for PostgreSQL,
    // through FreeTDS at 127.0.0.1,PORT: SCAFFOLDING_TSQL_PORT, _USER and
    // _PASSWORD name it, as scripts/test-tsql does for its tests.
    Tsql,
};

namespace Target {

// "postgresql" or "tsql", as --target names it.
QString name(BenchTarget target);
// Whether the target's server is running; otherwise `why` says how to start it.
bool running(BenchTarget target, QString *why);
// Its port on 127.0.0.1.
quint16 port(BenchTarget target);
const BenchDialect &texts(BenchTarget target);
// The RerAzeViv.ini that leads the tool to the target's server, through
// `relay` when given.
QByteArray settingsFile(BenchTarget target, const Relay *relay = nullptr);
// Makes the ODBC driver that the target's settings name known to this process
// and the programs it starts, with `folder` for its files; returns an empty
// text, or why it cannot be had.
QString registerDriver(BenchTarget target, const QString &folder);

} // namespace Target
