#pragma once

#include "TestDatabase.h"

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

} // namespace SeedingFixture
