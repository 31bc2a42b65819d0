#pragma once

#include "db/DbCommand.h"
#include "db/DbQuery.h"
#include "seeding/PictureHolder.h"
#include "seeding/SettingsValues.h"

#include <array>
#include <stop_token>
#include <string>

// Everything the Set Scaffolding action works with, owned in one place: the
// three pictures the program carries and the three database components, under
// the names users see in errors ("ADOQuery2: ..."). The window holds one, the
// headless run holds one, and so do the tests.
class SeedingParts
{
  public:
    // The catalog every connection opens.
    static const std::string catalog;

    // Loads and checks the carried pictures; throws when one is missing or
    // broken. The components have no connection yet.
    SeedingParts();
    // The same, then useSettings(settings).
    explicit SeedingParts(const SettingsValues &settings);
    SeedingParts(const SeedingParts &) = delete;
    SeedingParts &operator=(const SeedingParts &) = delete;

    // Gives the three components one and the same connection terms, from the
    // settings and the catalog "ZevuvezAdeVI". Connects nothing.
    void useSettings(const SettingsValues &settings);

    // How long each statement of the three components may wait for the
    // server; without a call, the components' own default.
    void setCommandTimeout(int seconds);
    // A stop for the run that comes: see DbComponent::setStopToken().
    void setStopToken(std::stop_token stop);

    // Connects ADOQuery2, whose connection the action then shares with the
    // other two. Throws the component's error ("ADOQuery2: ...").
    void connect();

    // The three components, in one place for all that is done to each.
    std::array<DbComponent *, 3> components() { return {&ADOCommand1, &ADOQuery1, &ADOQuery2}; }

    PictureHolder Scaffolding;
    PictureHolder ScaffoldingGray;
    PictureHolder ScaffoldingBmp;
    // Runs the two inserts per user.
    DbCommand ADOCommand1{"ADOCommand1"};
    // Walks the users.
    DbQuery ADOQuery1{"ADOQuery1"};
    // Checks whether some user has the object already; it connects first.
    DbQuery ADOQuery2{"ADOQuery2"};
};
