#pragma once

#include "SettingsFolder.h"
#include "CoreValues.h"
#include "TestDatabase.h"
#include "TestServer.h"
#include "seeding/SeedingParts.h"
#include "seeding/SetScaffolding.h"

#include <QByteArray>
#include <QFile>
#include <QString>

// The bytes the seeding tests expect.
namespace SeedingFixture {

inline QByteArray asset(const QString &name)
{
    QFile file(QStringLiteral(SCAFFOLDING_SOURCE_DIR "/assets/") + name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// One whole run of the action with these parts: its message, or the error's text.
inline QString runWithParts(SeedingParts &parts)
{
    try {
        return CoreValues::fromUtf8(seedingResultMessage(setScaffolding(parts)));
    } catch (const std::exception &error) {
        return QString::fromUtf8(error.what());
    }
}

// One whole run of the action with parts of its own, as --run makes it. A
// positive `timeout` sets the components' time limit in seconds.
inline QString runSeeding(const QString &settingsFile, int timeout = 0)
{
    try {
        SeedingParts parts(SettingsValues::read(CoreValues::toUtf8(settingsFile)));
        if (timeout > 0)
            parts.setCommandTimeout(timeout);
        return runWithParts(parts);
    } catch (const std::exception &error) {
        return QString::fromUtf8(error.what());
    }
}

} // namespace SeedingFixture
