/*
 * Prepares the pictures and the three database components for a run. Construction loads the
 * pictures; the settings, the timeout and the stop token are then passed to each component alike.
 * Connecting goes through ADOQuery2 alone.
 */
#include "seeding/SeedingParts.h"

#include "seeding/CarriedPictures.h"
#include "settings/ConnectionString.h"

#include <initializer_list>

namespace {

const std::string catalog = "ZevuvezAdeVI";

} // namespace

SeedingParts::SeedingParts()
{
    loadCarriedPictures(Scaffolding, ScaffoldingGray, ScaffoldingBmp);
}

// The delegated constructor runs first, so a broken picture is reported before the settings are
// looked at.
SeedingParts::SeedingParts(const QString &settingsFile) : SeedingParts()
{
    useSettingsFile(settingsFile);
}

void SeedingParts::useSettingsFile(const QString &settingsFile)
{
    m_settingsFile = settingsFile;
    // Read once: the three components get the very same string.
    const QString connectionString = QString::fromStdString(
        BuildConnectionString(std::filesystem::path(settingsFile.toStdU16String()), catalog));
    // The string is complete before the first component takes it, so a throw while building it
    // changes none of them.
    ADOCommand1.setConnectionString(connectionString);
    ADOQuery1.setConnectionString(connectionString);
    ADOQuery2.setConnectionString(connectionString);
}

void SeedingParts::setCommandTimeout(int seconds)
{
    for (DbComponent *component :
         std::initializer_list<DbComponent *>{&ADOCommand1, &ADOQuery1, &ADOQuery2})
        component->setCommandTimeout(seconds);
}

void SeedingParts::setStopToken(std::stop_token stop)
{
    for (DbComponent *component :
         std::initializer_list<DbComponent *>{&ADOCommand1, &ADOQuery1, &ADOQuery2})
        component->setStopToken(stop);
}

void SeedingParts::connect()
{
    // Called for its effect; shareOneConnection() asks ADOQuery2 for the connection again later.
    ADOQuery2.connection();
}
