// Start-up benchmark: the program against the floor (bench/floor.c), alternating, under the same
// display. For each run: time from exec to the splash window mapped, time from exec to the main
// window mapped with its page loaded, and the peak resident memory of the UI process.
#include <X11/Xlib.h>
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "support/loopback_server.hpp"
#include "support/program.hpp"
#include "support/x11_windows.hpp"

using namespace std::chrono;
using quillmark::testing::LoopbackServer;
using quillmark::testing::Program;

namespace {

struct Sample {
    double splash_ms = 0, main_ms = 0, peak_rss_kib = 0;
};

double peak_rss_kib(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6));
    }
    return 0;
}

bool measure(Display* display, const std::string& path, const std::vector<std::string>& arguments,
             Sample& sample) {
    XSync(display, True);  // drop events of earlier runs
    auto start = steady_clock::now();
    Program program(path, arguments);
    Window main_window = 0;
    bool splash_seen = false;
    auto deadline = start + seconds(30);
    while (!main_window && steady_clock::now() < deadline) {
        pollfd fd{ConnectionNumber(display), POLLIN, 0};
        if (!XPending(display)) poll(&fd, 1, 5);
        while (XPending(display)) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type != MapNotify) continue;
            auto now = steady_clock::now();
            Window window = event.xmap.window;
            if (quillmark::testing::window_pid(display, window) != program.pid()) continue;
            XWindowAttributes attributes;
            if (!XGetWindowAttributes(display, window, &attributes)) continue;
            double elapsed = duration<double, std::milli>(now - start).count();
            if (attributes.width == 360 && attributes.height == 360 && !splash_seen) {
                splash_seen = true;
                sample.splash_ms = elapsed;
            } else if (attributes.width == 1280 && attributes.height == 832) {
                main_window = window;
                sample.main_ms = elapsed;
            }
        }
    }
    if (!main_window || !splash_seen) return false;
    std::this_thread::sleep_for(milliseconds(300));
    sample.peak_rss_kib = peak_rss_kib(program.pid());
    quillmark::testing::send_close_request(display, main_window);
    return program.wait_exit(seconds(10)) == 0;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
    int runs = argc > 1 ? std::stoi(argv[1]) : 10;
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "startup bench: no display\n");
        return 1;
    }
    XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
    LoopbackServer server(BENCH_PORT);
    const std::string page = server.url();

    std::vector<Sample> program_samples, floor_samples;
    // One unmeasured run of each warms the disk cache and the engine's shared caches.
    Sample ignored;
    measure(display, QUILLMARK_BENCH, {}, ignored);
    measure(display, FLOOR_PROGRAM, {PAGES_DIST, page}, ignored);
    for (int i = 0; i < runs; ++i) {
        Sample a, b;
        // Alternate which goes first so that neither always runs on a warmer machine.
        bool program_first = i % 2 == 0;
        bool ok = program_first ? measure(display, QUILLMARK_BENCH, {}, a) &&
                                      measure(display, FLOOR_PROGRAM, {PAGES_DIST, page}, b)
                                : measure(display, FLOOR_PROGRAM, {PAGES_DIST, page}, b) &&
                                      measure(display, QUILLMARK_BENCH, {}, a);
        if (!ok) {
            std::fprintf(stderr, "startup bench: run %d failed\n", i);
            return 1;
        }
        program_samples.push_back(a);
        floor_samples.push_back(b);
    }

    auto column = [](const std::vector<Sample>& samples, double Sample::*field) {
        std::vector<double> values;
        for (const auto& s : samples) values.push_back(s.*field);
        return median(values);
    };
    std::printf("start-up, %d alternating runs each (medians)\n", runs);
    std::printf("%-34s %12s %12s %8s\n", "figure", "program", "floor", "ratio");
    struct Row {
        const char* name;
        double Sample::*field;
        const char* unit;
    } rows[] = {
        {"exec to splash mapped", &Sample::splash_ms, "ms"},
        {"exec to main window with its page", &Sample::main_ms, "ms"},
        {"peak resident memory (UI process)", &Sample::peak_rss_kib, "KiB"},
    };
    for (const auto& row : rows) {
        double p = column(program_samples, row.field), f = column(floor_samples, row.field);
        std::printf("%-34s %9.1f %-3s %8.1f %-3s %6.3f\n", row.name, p, row.unit, f, row.unit,
                    p / f);
    }
    XCloseDisplay(display);
    return 0;
}
