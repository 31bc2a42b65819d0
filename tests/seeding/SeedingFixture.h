#pragma once

#include "TestDatabase.h"

#include <QByteArray>
#include <QFile>
#include <QString>

// Settings files and expected bytes for the seeding tests.
namespace SeedingFixture {

inline QByteArray settingsFor(const QString &password, const QString &server)
{
    return "[Password]\nPassword=" + password.toUtf8() +
           "\n[UserName]\nUserName=" + TestDatabase::user().toUtf8() +
           "\n[ServerName]\nServerName=" + server.toUtf8() + "\n";
}

inline QByteArray testDatabaseSettings()
{
    return settingsFor(TestDatabase::password(), TestDatabase::dsn());
}

inline QByteArray asset(const QString &name)
{
    QFile file(QStringLiteral(SCAFFOLDING_SOURCE_DIR "/assets/") + name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace SeedingFixture
