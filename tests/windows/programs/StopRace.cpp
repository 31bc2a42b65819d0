// stop-race.exe: a stop that comes just as the call it would cancel ends.
//
// A run's database call listens for the window's "Stop and undo?" through a
// std::stop_callback (DbComponent::runWatched). When the stop comes while
// that call is ending, the callback runs on the window's thread while the
// run's thread destroys it, and the destructor waits for the callback to
// finish. With the atomic waits of GCC 12's libstdc++ on Windows that wait
// could miss its wake-up and last for ever: the run never reported the stop
// and the window never closed. This program makes that meeting happen over
// and over, built with the same compiler and flags as the programs.
//
//   stop-race SECONDS     prints "ok: N stops raced" and exits 0, or
//                         "FAIL: ..." and exits 1 as soon as one stop waits
//                         for more than two seconds.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stop_token>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// As long as a cancel handed to a thread of its own takes to return: long
// enough that the run's thread is sure to reach the destructor meanwhile.
constexpr std::chrono::microseconds callbackTime{50};
constexpr std::chrono::seconds hung{2};

// Busy until `until`: the waits under test must not be touched here.
void spinUntil(Clock::time_point until)
{
    while (Clock::now() < until) {
    }
}

} // namespace

int main(int argc, char **argv)
{
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 0;
    if (seconds <= 0) {
        std::fputs("usage: stop-race SECONDS\n", stderr);
        return 2;
    }
    // The two threads meet through plain atomics polled with yields, so that
    // nothing but the stop callback's own wait is on trial.
    std::atomic<long> started{0};
    std::atomic<long> finished{0};
    std::atomic<bool> inCallback{false};
    std::atomic<bool> quit{false};
    std::unique_ptr<std::stop_source> source;

    // The run's thread: a call listening for the stop, which ends while the
    // stop's callback is still running.
    std::thread run([&] {
        for (long round = 1;; ++round) {
            while (started.load() < round) {
                if (quit)
                    return;
                std::this_thread::yield();
            }
            {
                const std::stop_callback onStop(source->get_token(), [&] {
                    inCallback = true;
                    spinUntil(Clock::now() + callbackTime);
                });
                while (!inCallback)
                    std::this_thread::yield();
            }
            finished = round;
        }
    });

    // The window's thread: asks for the stop.
    const Clock::time_point end = Clock::now() + std::chrono::seconds(seconds);
    long round = 0;
    while (Clock::now() < end) {
        ++round;
        source = std::make_unique<std::stop_source>();
        inCallback = false;
        started = round;
        std::this_thread::yield();
        source->request_stop();
        const Clock::time_point limit = Clock::now() + hung;
        while (finished.load() < round) {
            if (Clock::now() > limit) {
                std::printf("FAIL: stop %ld: the run's thread still waited for the stop's "
                            "callback after %lld s; it waits for ever\n",
                            round, static_cast<long long>(hung.count()));
                std::fflush(stdout);
                // The run's thread cannot be joined: it is the one stuck.
                std::_Exit(1);
            }
            std::this_thread::yield();
        }
    }
    quit = true;
    run.join();
    std::printf("ok: %ld stops raced\n", round);
    return 0;
}
