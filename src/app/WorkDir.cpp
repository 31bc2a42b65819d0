#include "WorkDir.h"

#include "DbCommand.h"
#include "DbQuery.h"
#include "Settings.h"

#include <QDir>

QString WorkDir;

namespace {

const QString SettingsFileName = QStringLiteral("RerAzeViv.ini");
const QString Catalog = QStringLiteral("ZevuvezAdeVI");

} // namespace

void InitWorkDir()
{
    if (WorkDir.isEmpty())
        WorkDir = QDir::toNativeSeparators(QDir::currentPath());
}

QString ConnectionStringFromWorkDir()
{
    // At the root the directory already ends in a separator; the name then
    // holds two in a row, which the file system reads as one.
    return BuildConnectionString(WorkDir + QDir::separator() + SettingsFileName, Catalog);
}

void HandOutConnectionString(DbCommand &command, DbQuery &firstQuery, DbQuery &secondQuery)
{
    command.setConnectionString(ConnectionStringFromWorkDir());
    firstQuery.setConnectionString(command.connectionString());
    secondQuery.setConnectionString(command.connectionString());
}
