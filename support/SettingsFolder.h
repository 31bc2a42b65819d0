#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

// A temporary folder holding a "RerAzeViv.ini", as the tool finds its
// settings in the folder it starts in. Gone with the object.
class SettingsFolder
{
  public:
    // Throws std::runtime_error when the folder or the file cannot be written.
    explicit SettingsFolder(const QByteArray &settings);
    // A folder with no settings file yet.
    SettingsFolder();

    QString path() const { return m_dir.path(); }
    QString settingsFile() const;
    // Writes the file anew.
    void write(const QByteArray &settings) const;

  private:
    QTemporaryDir m_dir;
};
