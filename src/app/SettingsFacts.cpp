#include "app/SettingsFacts.h"

#include "base/Utf.h"
#include "seeding/SeedingParts.h"
#include "settings/Settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <stdexcept>

SettingsFileFacts SettingsFileFacts::inspect(const QString &path)
{
    SettingsFileFacts facts;
    facts.path = path;
    const QFileInfo info(path);
    if (!info.exists()) {
        facts.state = State::NotFound;
        return facts;
    }
    if (!info.isFile()) {
        facts.state = State::NotAFile;
        return facts;
    }
    // Opened rather than asked about: the permission bits do not tell what
    // root, access lists or a file system mounted without them allow.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        facts.state = State::NotReadable;
        facts.reason = file.errorString();
        return facts;
    }
    facts.state = file.size() == 0 ? State::Empty : State::Read;
    return facts;
}

QString SettingsFileFacts::text() const
{
    QString what;
    switch (state) {
    case State::NotFound:
        what = QStringLiteral("not found");
        break;
    case State::NotAFile:
        what = QStringLiteral("found, but it is not a file");
        break;
    case State::NotReadable:
        what = QStringLiteral("found, but not readable: %1").arg(reason);
        break;
    case State::Empty:
        what = QStringLiteral("found, but empty");
        break;
    case State::Read:
        what = QStringLiteral("read");
        break;
    }
    // At the root the name holds two separators in a row; shown as one.
    return QStringLiteral("Settings file: %1 (%2)")
        .arg(QDir::toNativeSeparators(QDir::cleanPath(path)), what);
}

QString withSettingsFacts(const QString &error, const SettingsFileFacts &facts)
{
    return error + u'\n' + facts.text();
}

QString SettingsFileFacts::problem() const
{
    const QString file = QDir::toNativeSeparators(QDir::cleanPath(path));
    switch (state) {
    case State::NotFound:
        return QStringLiteral("The settings file %1 was not found: start the tool in the folder "
                              "that holds RerAzeViv.ini")
            .arg(file);
    case State::NotAFile:
        return QStringLiteral("The settings file %1 is not a file: RerAzeViv.ini must be a file "
                              "with the sections ServerName, UserName and Password")
            .arg(file);
    case State::NotReadable:
        return QStringLiteral("The settings file %1 cannot be read (%2): let the user who runs "
                              "the tool read it")
            .arg(file, reason);
    case State::Empty:
        return QStringLiteral("The settings file %1 is empty: it must have the sections "
                              "ServerName, UserName and Password")
            .arg(file);
    case State::Read:
        break;
    }
    return {};
}

void connectParts(SeedingParts &parts, const SettingsFileFacts &facts)
{
    // What is wrong with the file itself comes first: without it nothing
    // else the settings lack can be told.
    if (const QString problem = facts.problem(); !problem.isEmpty())
        throw std::runtime_error(problem.toStdString());
    try {
        parts.connect();
    } catch (const std::exception &error) {
        throw std::runtime_error(
            withSettingsFacts(QString::fromUtf8(error.what()), facts).toStdString());
    }
}

QStringList checkSettingsLines(const SettingsFileFacts &facts)
{
    const auto shown = [&facts](const QString &name) {
        const std::string utf8 =
            ReadIniValue(std::filesystem::path(facts.path.toStdU16String()), name.toStdString());
        // Not QString::fromStdString, which would drop a U+FEFF at the start.
        const QString value = QStringView(Utf::toUtf16(utf8)).toString();
        return value.isEmpty() ? QStringLiteral("(not given)") : value;
    };
    return {facts.text(),
            QStringLiteral("Server or data source (ServerName): %1")
                .arg(shown(QStringLiteral("ServerName"))),
            QStringLiteral("Login name (UserName): %1").arg(shown(QStringLiteral("UserName")))};
}
