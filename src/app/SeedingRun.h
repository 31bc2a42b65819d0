#pragma once

#include "app/SettingsFacts.h"
#include "seeding/SetScaffolding.h"

#include <atomic>
#include <cstddef>
#include <stop_token>
#include <string>
#include <thread>

class SeedingParts;

// What a run tells the shell that started it. Every call comes on the run's
// own thread: a window hands them on to its own thread. Exactly one of
// completed(), failed() and stopped() ends a run.
class SeedingObserver
{
  public:
    virtual ~SeedingObserver() = default;
    virtual void progressed(std::size_t done, std::size_t total) = 0;
    virtual void completed(SeedingResult result) = 0;
    virtual void failed(const std::string &message) = 0;
    // Rolled back on request: nothing was written.
    virtual void stopped() = 0;
};

// One run of the action on a thread of its own, from the connect to the
// commit or rollback, so that the window stays live all the while.
class SeedingRun
{
  public:
    // Nothing else may touch `parts` until the run has ended.
    SeedingRun(SeedingParts &parts, SettingsFileFacts settings, SeedingObserver &observer);
    // Stops a run still going and waits for its thread.
    ~SeedingRun();
    SeedingRun(const SeedingRun &) = delete;
    SeedingRun &operator=(const SeedingRun &) = delete;

    void start();
    // Asks the run to stop and undo; returns at once, waiting on nothing:
    // the call under way is cancelled on a thread of its own and cut soon
    // after. A run that has reached its commit completes all the same.
    void stop();

  private:
    void run();

    SeedingParts &m_parts;
    SettingsFileFacts m_settings;
    SeedingObserver &m_observer;
    std::stop_source m_stopSource;
    std::atomic<bool> m_finished{false};
    std::thread m_thread;
};
