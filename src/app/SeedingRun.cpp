#include "app/SeedingRun.h"

#include "seeding/SeedingParts.h"

#include <chrono>
#include <cstdio>
#include <exception>

namespace {

// Often enough to see the count move, seldom enough that the updates cost
// the run nothing.
constexpr std::chrono::milliseconds betweenUpdates{40};

// Thrown from the progress step once a stop is asked: it unwinds the action,
// whose transaction then rolls back.
class SeedingStopped : public std::exception
{
  public:
    const char *what() const noexcept override { return "Stopped"; }
};

} // namespace

SeedingRun::SeedingRun(SeedingParts &parts, SettingsFileFacts settings, SeedingObserver &observer)
    : m_parts(parts), m_settings(std::move(settings)), m_observer(observer)
{}

SeedingRun::~SeedingRun()
{
    if (!m_thread.joinable())
        return;
    if (!m_finished)
        stop();
    m_thread.join();
    // The stop was this run's: the parts go on without it.
    m_parts.setStopToken({});
}

void SeedingRun::start()
{
    // Every call of the run hears the stop, the ones in the gaps between
    // calls too: they fail at once instead of starting.
    m_parts.setStopToken(m_stopSource.get_token());
    m_thread = std::thread([this] { run(); });
}

void SeedingRun::stop()
{
    m_stopSource.request_stop();
}

void SeedingRun::run()
{
    const std::stop_token stop = m_stopSource.get_token();
    // Once the last progress step has passed, what fails is the commit: a
    // stop asked then came too late to undo anything, and the failure is
    // reported as it is.
    bool committing = false;
    using Clock = std::chrono::steady_clock;
    Clock::time_point lastUpdate{};
    try {
        connectParts(m_parts, m_settings);
        if (stop.stop_requested())
            throw SeedingStopped();
        SeedingEvents events;
        events.progress = [&](std::size_t done, std::size_t total) {
            if (stop.stop_requested())
                throw SeedingStopped();
            committing = done == total;
            const Clock::time_point now = Clock::now();
            if (committing || now - lastUpdate >= betweenUpdates) {
                lastUpdate = now;
                m_observer.progressed(done, total);
            }
        };
        events.restarting = [](int attempt, int attempts, const std::string &reason) {
            std::fputs((seedingRestartText(attempt, attempts, reason) + "\n").c_str(), stderr);
        };
        // The pause before starting again hears a stop at once.
        events.wait = [&stop](std::chrono::milliseconds pause) {
            const Clock::time_point until = Clock::now() + pause;
            while (Clock::now() < until) {
                if (stop.stop_requested())
                    throw SeedingStopped();
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            if (stop.stop_requested())
                throw SeedingStopped();
        };
        const SeedingResult result = setScaffolding(m_parts, events);
        m_finished = true;
        m_observer.completed(result);
    } catch (const SeedingStopped &) {
        m_finished = true;
        m_observer.stopped();
    } catch (const std::exception &error) {
        m_finished = true;
        // A statement cancelled by the stop fails with the driver's words
        // for it; the run was rolled back all the same.
        if (stop.stop_requested() && !committing)
            m_observer.stopped();
        else
            m_observer.failed(error.what());
    }
}
