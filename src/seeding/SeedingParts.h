#pragma once

#include "db/DbCommand.h"
#include "db/DbQuery.h"
#include "seeding/PictureHolder.h"

#include <QString>

#include <stop_token>

// Everything the Set Scaffolding action works with, owned in one place: the
// three pictures the program carries and the three database components, under
// the names users see in errors ("ADOQuery2: ..."). The window holds one, the
// headless run holds one, and so do the tests.
class SeedingParts
{
  public:
    // Loads and checks the carried pictures; throws when one is missing or
    // broken. The components have no connection string yet.
    SeedingParts();
    // The same, then useSettingsFile(settingsFile).
    explicit SeedingParts(const QString &settingsFile);
    SeedingParts(const SeedingParts &) = delete;
    SeedingParts &operator=(const SeedingParts &) = delete;

    // Builds the connection string once, from the settings file (its full
    // name) and the catalog "ZevuvezAdeVI", and gives it to the three
    // components. Connects nothing; a missing file is no error here: its
    // values are then empty, and connecting says what is missing.
    void useSettingsFile(const QString &settingsFile);
    // The settings file last used; empty before useSettingsFile().
    const QString &settingsFile() const { return m_settingsFile; }

    // How long each statement of the three components may wait for the
    // server; without a call, the components' own default.
    void setCommandTimeout(int seconds);

    // A stop for the run that comes: see DbComponent::setStopToken().
    void setStopToken(std::stop_token stop);

    // Connects ADOQuery2, whose connection the action then shares with the
    // other two. Throws the component's error ("ADOQuery2: ...").
    void connect();

    PictureHolder Scaffolding;
    PictureHolder ScaffoldingGray;
    PictureHolder ScaffoldingBmp;
    // Runs the two inserts per user.
    DbCommand ADOCommand1{QStringLiteral("ADOCommand1")};
    // Walks the users.
    DbQuery ADOQuery1{QStringLiteral("ADOQuery1")};
    // Checks whether some user has the object already; it connects first.
    DbQuery ADOQuery2{QStringLiteral("ADOQuery2")};

  private:
    QString m_settingsFile;
};
