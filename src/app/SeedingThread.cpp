#include "app/SeedingThread.h"

#include "app/Application.h"
#include "seeding/SeedingParts.h"

#include <QElapsedTimer>
#include <QThread>

#include <cstdio>
#include <exception>
#include <thread>

namespace {

// Often enough to see the count move, seldom enough that the updates cost
// the run nothing.
constexpr qint64 millisecondsBetweenUpdates = 40;

// Thrown from the progress step once a stop is asked: it unwinds the action,
// whose transaction then rolls back.
class SeedingStopped : public std::exception
{
  public:
    const char *what() const noexcept override { return "Stopped"; }
};

} // namespace

SeedingThread::SeedingThread(SeedingParts &parts, SettingsFileFacts settings, QObject *parent)
    : QObject(parent), m_parts(parts), m_settings(std::move(settings))
{}

SeedingThread::~SeedingThread()
{
    if (!m_thread)
        return;
    stop();
    m_thread->wait();
}

void SeedingThread::start()
{
    // Every call of the run hears the stop, the ones in the gaps between
    // calls too: they fail at once instead of starting.
    m_parts.setStopToken(m_stopSource.get_token());
    m_thread.reset(QThread::create([this] { run(); }));
    m_thread->start();
}

void SeedingThread::stop()
{
    // Returns at once: the call under way is cancelled on a thread of its
    // own and cut soon after, never from the window's thread.
    m_stop = true;
    m_stopSource.request_stop();
}

void SeedingThread::run()
{
    // Once the last progress step has passed, what fails is the commit: a
    // stop asked then came too late to undo anything, and the failure is
    // reported as it is.
    bool committing = false;
    QElapsedTimer sinceUpdate;
    try {
        connectParts(m_parts, m_settings);
        if (m_stop)
            throw SeedingStopped();
        SeedingEvents events;
        events.progress = [&](qsizetype done, qsizetype total) {
            if (m_stop)
                throw SeedingStopped();
            committing = done == total;
            if (committing || !sinceUpdate.isValid() ||
                sinceUpdate.elapsed() >= millisecondsBetweenUpdates) {
                sinceUpdate.start();
                Q_EMIT progressed(done, total);
            }
        };
        events.restarting = [](int attempt, int attempts, const QString &reason) {
            std::fputs(
                (seedingRestartText(attempt, attempts, reason) + u'\n').toLocal8Bit().constData(),
                stderr);
        };
        // The pause before starting again hears a stop at once.
        events.wait = [this](std::chrono::milliseconds pause) {
            const auto until = std::chrono::steady_clock::now() + pause;
            while (std::chrono::steady_clock::now() < until) {
                if (m_stop)
                    throw SeedingStopped();
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            if (m_stop)
                throw SeedingStopped();
        };
        const SeedingResult result = setScaffolding(m_parts, events);
        Q_EMIT completed(result);
    } catch (const SeedingStopped &) {
        Q_EMIT stopped();
    } catch (const std::exception &error) {
        // A statement cancelled by the stop fails with the driver's words
        // for it; the run was rolled back all the same.
        if (m_stop && !committing)
            Q_EMIT stopped();
        else
            Q_EMIT failed(exceptionMessage(error));
    }
}
