// Start-up benchmark: the program against the floor (bench/floor.c) and against the browser a
// user would open the hosted application in instead (Chromium in app mode), run in turn under
// the same display against the same loopback page. The end marks are what a person sees: pixels
// on the screen, read back from the display.
//
// For each run: time from exec to the splash window mapped and to its logo drawn (the program
// and the floor), time from exec to the hosted page's colour at the centre of the screen, and
// the proportional set size (PSS: shared pages counted once) of the whole process group (the
// UI process, its web and network processes) once the page is on screen.
//
// The program runs twice in each round: as shipped, its content processes confined, and with
// the engine's sandbox switched off (the engine's own WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS),
// which prices the confinement.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support.hpp"
#include "support/loopback_server.hpp"
#include "support/program.hpp"
#include "support/x11_windows.hpp"

using namespace std::chrono;
using quillmark::testing::LoopbackServer;
using quillmark::testing::Program;
using namespace quillmark::bench;

namespace {

// The hosted page's colour: no window of any of the three has it until the page is painted.
constexpr unsigned long kPageColour = 0x3366cc;

struct Sample {
    double splash_mapped_ms = 0, splash_drawn_ms = 0, page_ms = 0, pss_kib = 0;
};

struct Contender {
    std::string name;
    std::string path;
    std::vector<std::string> arguments;
    bool has_splash;
    std::string home;  // kept across runs, as a user's is
    std::vector<std::pair<std::string, std::string>> environment = {};
};

double pss_kib(pid_t root) {
    double total = 0;
    for (pid_t pid : process_group(root)) {
        std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
        std::string line;
        while (std::getline(rollup, line)) {
            if (line.rfind("Pss:", 0) == 0) {
                total += std::stod(line.substr(4));
                break;
            }
        }
    }
    return total;
}

// Whether the splash's logo is drawn: its square holds more than the page's plain white.
bool logo_drawn(Display* display, int x, int y, int size) {
    XImage* image =
        XGetImage(display, DefaultRootWindow(display), x, y, size, size, AllPlanes, ZPixmap);
    if (!image) return false;
    bool drawn = false;
    for (int row = 0; row < size && !drawn; row += 2)
        for (int column = 0; column < size && !drawn; column += 2)
            drawn = (XGetPixel(image, column, row) & 0xffffff) < 0xe0e0e0;
    XDestroyImage(image);
    return drawn;
}

bool measure(Display* display, const Contender& contender, Sample& sample) {
    const int width = DisplayWidth(display, DefaultScreen(display));
    const int height = DisplayHeight(display, DefaultScreen(display));
    XSync(display, True);  // drop events of earlier runs
    if (pixel_at(display, width / 2, height / 2) == kPageColour) {
        std::fprintf(stderr, "startup bench: the screen still shows the page of a run before\n");
        return false;
    }
    auto start = steady_clock::now();
    auto since_start = [&] {
        return duration<double, std::milli>(steady_clock::now() - start).count();
    };
    Program program(contender.path, contender.arguments,
                    {.environment = contender.environment, .home = contender.home});
    std::optional<Window> splash;
    bool splash_drawn = !contender.has_splash, page_shown = false;
    auto deadline = start + seconds(30);
    while (!(splash_drawn && page_shown) && steady_clock::now() < deadline) {
        pollfd fd{ConnectionNumber(display), POLLIN, 0};
        if (!XPending(display)) poll(&fd, 1, 4);
        while (XPending(display)) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type != MapNotify || splash || !contender.has_splash) continue;
            XWindowAttributes attributes;
            if (quillmark::testing::window_pid(display, event.xmap.window) == program.pid() &&
                XGetWindowAttributes(display, event.xmap.window, &attributes) &&
                attributes.width == 360 && attributes.height == 360) {
                splash = event.xmap.window;
                sample.splash_mapped_ms = since_start();
            }
        }
        if (splash && !splash_drawn &&
            logo_drawn(display, width / 2 - 100, height / 2 - 100, 200)) {
            splash_drawn = true;
            sample.splash_drawn_ms = since_start();
        }
        if (!page_shown && pixel_at(display, width / 2, height / 2) == kPageColour) {
            page_shown = true;
            sample.page_ms = since_start();
        }
    }
    if (!(splash_drawn && page_shown)) {
        std::fprintf(stderr, "startup bench: %s did not show %s in time\n", contender.name.c_str(),
                     page_shown ? "its splash" : "the page");
        return false;
    }
    // Memory once the page is on screen and the start-up's transient work has settled.
    std::this_thread::sleep_for(milliseconds(1000));
    sample.pss_kib = pss_kib(program.pid());
    ::kill(program.pid(), SIGTERM);
    if (program.wait_exit(seconds(10)) == std::nullopt) return false;
    // Give the engine's helper processes, and the display, a moment to go.
    quillmark::testing::wait_until(
        [&] { return pixel_at(display, width / 2, height / 2) != kPageColour; }, seconds(5));
    std::this_thread::sleep_for(milliseconds(300));
    return true;
}

}  // namespace

int bench_main(int argc, char** argv) {
    int runs = argc > 1 ? std::stoi(argv[1]) : 7;
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "startup bench: no display\n");
        return 1;
    }
    XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
    LoopbackServer server(BENCH_PORT);
    server.set_page(
        "<!doctype html><title>hosted</title><style>html,body{margin:0;height:100%;"
        "background:#3366cc}</style><p>hosted page</p>");
    const std::string page = server.url();
    const int width = DisplayWidth(display, DefaultScreen(display));
    const int height = DisplayHeight(display, DefaultScreen(display));

    std::vector<Contender> contenders{
        {"program", QUILLMARK_BENCH, {}, true, make_folder("program")},
        {"unconfined",
         QUILLMARK_BENCH,
         {},
         true,
         make_folder("unconfined"),
         {{"WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS", "1"}}},
        {"floor", FLOOR_PROGRAM, {PAGES_DIST, page}, true, make_folder("floor")},
    };
    if (auto chromium = find_chromium()) {
        std::string profile = make_folder("chromium");
        auto arguments = chromium_arguments(page, profile, kMainWidth, kMainHeight, width, height);
        contenders.push_back({"chromium", *chromium, arguments, false, profile});
    } else {
        std::fprintf(stderr, "startup bench: no chromium installed; measuring without it\n");
    }

    std::map<std::string, std::vector<Sample>> samples;
    // One unmeasured run of each warms the disk cache, the engines' caches and the profiles.
    for (const auto& contender : contenders) {
        Sample ignored;
        measure(display, contender, ignored);
    }
    for (int i = 0; i < runs; ++i) {
        // Rotate who goes first so that none always runs on a warmer machine.
        for (size_t k = 0; k < contenders.size(); ++k) {
            const auto& contender = contenders[(i + k) % contenders.size()];
            Sample sample;
            if (!measure(display, contender, sample)) {
                std::fprintf(stderr, "startup bench: run %d of %s failed\n", i,
                             contender.name.c_str());
                return 1;
            }
            samples[contender.name].push_back(sample);
        }
    }

    auto column = [&](const std::string& name, double Sample::*field) {
        std::vector<double> values;
        for (const auto& s : samples[name]) values.push_back(s.*field);
        return median(values);
    };
    bool with_chromium = samples.count("chromium");
    std::printf("start-up, %d runs of each in turn (medians)\n", runs);
    std::printf("%-34s %10s %10s %10s %9s %9s\n", "figure", "program", "floor",
                with_chromium ? "chromium" : "", "/ floor", with_chromium ? "/ chromium" : "");
    struct Row {
        const char* name;
        double Sample::*field;
        bool against_chromium;
    } rows[] = {
        {"exec to splash mapped (ms)", &Sample::splash_mapped_ms, false},
        {"exec to splash logo drawn (ms)", &Sample::splash_drawn_ms, false},
        {"exec to hosted page on screen (ms)", &Sample::page_ms, true},
        {"PSS of the process group (MiB)", &Sample::pss_kib, true},
    };
    for (const auto& row : rows) {
        double scale = row.field == &Sample::pss_kib ? 1024.0 : 1.0;
        double p = column("program", row.field) / scale, f = column("floor", row.field) / scale;
        std::printf("%-34s %10.1f %10.1f", row.name, p, f);
        if (with_chromium && row.against_chromium) {
            double c = column("chromium", row.field) / scale;
            std::printf(" %10.1f %9.3f %9.3f\n", c, p / f, p / c);
        } else {
            std::printf(" %10s %9.3f\n", "", p / f);
        }
    }
    std::printf("the sandbox's price, program / the same without it (medians):\n");
    for (const auto& row : rows) {
        double scale = row.field == &Sample::pss_kib ? 1024.0 : 1.0;
        double p = column("program", row.field) / scale;
        double u = column("unconfined", row.field) / scale;
        std::printf("%-34s %10.1f %10.1f %9.3f\n", row.name, p, u, p / u);
    }
    XCloseDisplay(display);
    for (const auto& contender : contenders) {
        std::error_code ignored;
        std::filesystem::remove_all(contender.home, ignored);
    }
    return 0;
}

int main(int argc, char** argv) {
    return quillmark::bench::run_benchmark("start-up bench", bench_main, argc, argv);
}
