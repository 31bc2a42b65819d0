#pragma once

#include <QByteArray>
#include <QString>

// Makes sure unixODBC knows a driver named "FreeTDS" for this process and the
// programs it starts, as the tool expects to find it. When the odbcinst.ini in
// effect lacks it, writes a copy of that file plus a FreeTDS entry (and a copy
// of the system data sources) into `folder` and points ODBCSYSINI there.
// Returns an empty text, or why FreeTDS cannot be had.
QString ensureFreeTdsRegistered(const QString &folder);

// A "RerAzeViv.ini" with these values written as they stand in the file:
// quotes around a whole value keep its blanks and are not part of it.
QByteArray tdsSettingsFile(const QByteArray &userName, const QByteArray &password,
                           const QString &server);

// Whether the component's error shows the server's own text first, before any
// generic record of the driver: "ADOQuery2: [FreeTDS][SQL Server]Login failed ...".
bool serverTextComesFirst(const QString &error, const QString &component,
                          const QString &serverText);
