#include "base/stop_signals.hpp"

#include <pthread.h>

#include <atomic>

namespace quillmark {
namespace {

// Set from a signal handler, on whichever thread the signal lands.
std::atomic<bool> g_arrived{false};
std::atomic<bool> g_taken{false};
static_assert(std::atomic<bool>::is_always_lock_free);

void remember(int) {
    g_arrived.store(true);
}

}  // namespace

void take_stop_signals() {
    struct sigaction action = {};
    action.sa_handler = remember;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigset_t stop;
    sigemptyset(&stop);
    for (int signal : kStopSignals) {
        sigaction(signal, &action, nullptr);
        sigaddset(&stop, signal);
    }
    g_taken.store(true);
    // A signal left pending by a launcher's mask lands here, in remember().
    pthread_sigmask(SIG_UNBLOCK, &stop, nullptr);
}

bool stop_signals_taken() {
    return g_taken.load();
}

bool stop_signal_arrived() {
    return g_arrived.load();
}

}  // namespace quillmark
