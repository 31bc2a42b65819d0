/*
 * Keeps a settings file in a temporary folder and reports a failure to make or write either as an
 * exception.
 */
#include "SettingsFolder.h"

#include <QFile>

#include <stdexcept>

SettingsFolder::SettingsFolder()
{
    if (!m_dir.isValid())
        throw std::runtime_error("cannot make a temporary folder: " +
                                 m_dir.errorString().toStdString());
}

// Delegating first ensures the folder exists before write() needs it.
SettingsFolder::SettingsFolder(const QByteArray &settings) : SettingsFolder()
{
    write(settings);
}

QString SettingsFolder::settingsFile() const
{
    return m_dir.filePath(QStringLiteral("RerAzeViv.ini"));
}

void SettingsFolder::write(const QByteArray &settings) const
{
    QFile file(settingsFile());
    // A short write counts as a failure too.
    if (!file.open(QIODevice::WriteOnly) || file.write(settings) != settings.size())
        throw std::runtime_error("cannot write " + file.fileName().toStdString() + ": " +
                                 file.errorString().toStdString());
}
