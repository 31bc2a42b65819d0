#pragma once

#include <QStringList>

// What unixODBC knows on this machine: the data sources (user and system)
// and the installed drivers, by name.
struct OdbcInventory
{
    QStringList dataSources;
    QStringList drivers;

    static OdbcInventory query();
};
