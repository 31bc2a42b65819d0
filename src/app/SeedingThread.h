#pragma once

#include "app/SettingsFacts.h"
#include "seeding/SetScaffolding.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <memory>
#include <stop_token>

class QThread;
class SeedingParts;

// One run of the action on a thread of its own, from the connect to the
// commit or rollback, so that the window stays live all the while. What the
// run does reaches the window as queued signals; exactly one of completed(),
// failed() and stopped() ends it.
class SeedingThread : public QObject
{
    Q_OBJECT
  public:
    // Nothing else may touch `parts` until the run has ended.
    SeedingThread(SeedingParts &parts, SettingsFileFacts settings, QObject *parent = nullptr);
    // Stops a run still going and waits for its thread.
    ~SeedingThread() override;

    void start();
    // Asks the run to stop and undo, from the window's thread: the statement
    // under way is cancelled, and the run unwinds and rolls back. A run that
    // has reached its commit completes all the same.
    void stop();

  Q_SIGNALS:
    void progressed(qsizetype done, qsizetype total);
    void completed(SeedingResult result);
    void failed(const QString &message);
    // Rolled back on request: nothing was written.
    void stopped();

  private:
    void run();

    SeedingParts &m_parts;
    SettingsFileFacts m_settings;
    std::unique_ptr<QThread> m_thread;
    std::atomic<bool> m_stop{false};
    std::stop_source m_stopSource;
};
