#pragma once

#include <string>

// The TCP port of a named SQL Server instance, as the SQL Server Browser on
// its host tells it (UDP port 1434). Asked by the tool itself rather than
// left to FreeTDS, whose own asking takes 16 s with no answer whatever the
// time limit. Asks once a second until `timeLimitSeconds` (at least one
// second) have passed. Throws DbError when the host cannot be found, the
// Browser does not answer in time, or the instance is not there or does not
// take TCP connections; the texts say how to give the port instead.
int sqlBrowserInstancePort(const std::string &host, const std::string &instance,
                           int timeLimitSeconds);
