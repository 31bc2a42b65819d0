#pragma once

#include "SettingsFolder.h"
#include "qt/Application.h"
#include "app/WorkDir.h"

#include <QDir>
#include <QList>

// Runs a test in a fresh temporary current directory, with WorkDir not yet
// set as at the program's start, and records every box the program would
// show, answering it at once.
class WindowFixture
{
  public:
    WindowFixture() : m_previous(QDir::currentPath())
    {
        QDir::setCurrent(m_folder.path());
        // Set once per process in the program; once per test here.
        WorkDir.clear();
        Application::setBoxAnswerer([this](const BoxRequest &box) { boxes.append(box); });
    }
    ~WindowFixture()
    {
        Application::setBoxAnswerer({});
        QDir::setCurrent(m_previous);
        WorkDir.clear();
    }

    QString path() const { return m_folder.path(); }

    void writeSettings(const QByteArray &content) const { m_folder.write(content); }

    QList<BoxRequest> boxes;

  private:
    QString m_previous;
    SettingsFolder m_folder; // the program's current folder
};
