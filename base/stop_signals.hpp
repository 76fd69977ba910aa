#pragma once

#include <csignal>

namespace quillmark {

// The signals by which the system asks the program to end: `kill`, a terminal's Ctrl+C, the
// terminal going away. Each is a normal end, with status 0.
inline constexpr int kStopSignals[] = {SIGTERM, SIGINT, SIGHUP};

// Takes the stop signals for the process until the event loop takes them over: one that arrives
// meanwhile is only remembered, where the default action would end the program by the signal
// before it has even looked. Also unblocks them in the calling thread (and so in every thread it
// starts later), because a launcher may have left them blocked and GLib's own handling never
// unblocks them. Called first thing in the process, before any thread exists.
void take_stop_signals();
// Whether take_stop_signals() has been called in this process.
bool stop_signals_taken();
// Whether a stop signal has arrived while they were taken.
bool stop_signal_arrived();

}  // namespace quillmark
