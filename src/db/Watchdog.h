#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

// Watches one call at a time: armed before a call that may wait on the
// server, disarmed after it. When the call outlasts a step's time, the
// step's action runs (on the watchdog's thread, while the call still waits).
// One thread serves every call of its owner, so arming costs a lock, not a thread.
class Watchdog
{
  public:
    using Clock = std::chrono::steady_clock;
    struct Step
    {
        Clock::duration after;
        std::function<void()> action;
    };

    Watchdog() = default;
    ~Watchdog();
    Watchdog(const Watchdog &) = delete;
    Watchdog &operator=(const Watchdog &) = delete;

    void arm(Step first, Step second);
    // Returns whether any step's action ran since arm().
    bool disarm();

  private:
    void run();

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::thread m_thread;
    bool m_stopping = false;
    bool m_armed = false;
    bool m_fired = false;
    Clock::time_point m_start;
    Step m_steps[2];
    int m_nextStep = 0;
};
