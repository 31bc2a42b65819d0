/*
 * One thread, started by the first arm(), sleeps until the earliest pending step is due and runs
 * its action. Callers and thread share the steps and flags under m_mutex, which the thread holds
 * even while an action runs. So disarm() cannot return in the middle of an action, and an action
 * that called back into the same Watchdog would deadlock.
 */
#include "db/Watchdog.h"

#include <algorithm>

Watchdog::~Watchdog()
{
    {
        const std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_changed.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

void Watchdog::arm(std::vector<Step> steps)
{
    bool wake = false;
    {
        const std::lock_guard lock(m_mutex);
        const Clock::time_point now = Clock::now();
        m_steps.clear();
        for (Step &s : steps)
            m_steps.push_back(
                {s.after >= never ? Clock::time_point::max() : now + s.after, std::move(s.action)});
        m_armed = true;
        m_fired = false;
        if (!m_thread.joinable())
            m_thread = std::thread([this] { run(); });
        // A thread set to wake sooner than these steps is left alone: it finds nothing due then
        // and sleeps on until the new time.
        for (const Due &d : m_steps)
            wake = wake || d.at < m_waitingUntil;
    }
    if (wake)
        m_changed.notify_all();
}

void Watchdog::bringForward(Clock::duration within)
{
    {
        const std::lock_guard lock(m_mutex);
        if (!m_armed)
            return;
        const Clock::time_point latest = Clock::now() + within;
        // Times only move earlier: with 1 s given, a step due in 300 ms keeps its time.
        for (Due &d : m_steps)
            d.at = std::min(d.at, latest);
    }
    m_changed.notify_all();
}

bool Watchdog::disarm()
{
    const std::lock_guard lock(m_mutex);
    m_armed = false;
    return m_fired;
}

void Watchdog::run()
{
    std::unique_lock lock(m_mutex);
    while (!m_stopping) {
        Clock::time_point next = Clock::time_point::max();
        if (m_armed) {
            const Clock::time_point now = Clock::now();
            for (Due &d : m_steps) {
                if (d.done)
                    continue;
                if (d.at <= now) {
                    // Marked before the action, so a step runs once per arm().
                    d.done = true;
                    m_fired = true;
                    if (d.action)
                        d.action();
                } else {
                    next = std::min(next, d.at);
                }
            }
        }
        m_waitingUntil = next;
        if (next == Clock::time_point::max())
            m_changed.wait(lock);
        else
            m_changed.wait_until(lock, next);
    }
}
