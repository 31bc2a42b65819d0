#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

// Watches one call at a time: armed before a call that may wait on the
// server, disarmed after it. When the call outlasts a step's time, the
// step's action runs (on the watchdog's thread, while the call still waits).
// Each step keeps its own time: an action must return at once (one that may
// wait on the network hands its work to a thread of its own), so that no step
// is ever held up by another. One thread serves every call of its owner, so
// arming costs a lock, not a thread.
class Watchdog
{
  public:
    using Clock = std::chrono::steady_clock;
    struct Step
    {
        Clock::duration after;
        std::function<void()> action;
    };
    // A step's time for a call with no limit: only bringForward() makes it come.
    static constexpr Clock::duration never = std::chrono::hours(24 * 365);

    Watchdog() = default;
    ~Watchdog();
    Watchdog(const Watchdog &) = delete;
    Watchdog &operator=(const Watchdog &) = delete;

    void arm(std::vector<Step> steps);
    // Every step still to come comes `within` from now at the latest: a stop
    // asked for while the call waits.
    void bringForward(Clock::duration within);
    // Returns whether any step's action ran since arm(); waits for an action
    // under way, which returns at once.
    bool disarm();

  private:
    void run();

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::thread m_thread;
    bool m_stopping = false;
    bool m_armed = false;
    bool m_fired = false;
    // The time the thread waits until, so that arming for a later time
    // wakes nobody (a fetch per row arms once per row).
    Clock::time_point m_waitingUntil = Clock::time_point::max();
    struct Due
    {
        Clock::time_point at;
        std::function<void()> action;
        bool done = false;
    };
    std::vector<Due> m_steps;
};
