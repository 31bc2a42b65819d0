#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// What unixODBC knows on this machine: the data sources (user and system)
// and the installed drivers, by name.
struct OdbcInventory
{
    struct DataSource
    {
        QString name;
        QString driver;
    };

    QList<DataSource> dataSources;
    QStringList drivers;

    static OdbcInventory query();
};
