// Idle and typing benchmark: the program against the browser a user would open the hosted
// application in instead (Chromium in app mode), in turn, under one window manager on the same
// display, on the same loopback page: one text area filling the window, with the focus.
//
// For each run of a contender:
// - idle CPU: the processor time (utime + stime from /proc/PID/stat) of every process it
//   started, over 30 s that begin after 10 s without input, in % of one core, by kind of
//   process;
// - typing latency: for each of 40 keys, the time from the key press sent through XTest to the
//   glyph's pixels changed on the screen;
// - idle CPU again with its window covered by another that has the focus, and then with its
//   window minimised by the window manager;
// - in a second launch, idle CPU with the focus on the same text area with its caret made
//   transparent, as editors that draw a cursor of their own have it;
// - then, where the editors have been bundled (`cmake --build build --target bench_editors`, which
//   `./dev bench` runs), idle CPU and typing latency in two real editors on a long markdown
//   document, CodeMirror 6 (a cursor of its own) and ProseMirror (the native caret), with the
//   bare engine (bench_floor) as a third contender.
// Only the contenders' own processes are counted, so other load on the machine slows them but
// does not add to their figures.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support.hpp"
#include "support/loopback_server.hpp"
#include "support/program.hpp"
#include "support/wayland_compositor.hpp"
#include "support/window_manager.hpp"
#include "support/x11_windows.hpp"

using namespace std::chrono;
using namespace quillmark::bench;
using quillmark::testing::LoopbackServer;
using quillmark::testing::Program;
using quillmark::testing::WindowManager;
using quillmark::testing::X11Display;

namespace {

constexpr unsigned long kPageColour = 0x3366cc;
constexpr int kKeys = 40;
constexpr auto kQuiet = seconds(10);
constexpr auto kIdleSpan = seconds(30);
constexpr auto kGlyphDeadline = seconds(2);
// The text's inset from the window's corner and its line's height, as the page sets them.
constexpr int kPadding = 24, kLineHeight = 64;

// One line of 48 px monospace holds the 41 glyphs typed (one unmeasured, then the measured
// ones) within the window's width, so the text never wraps or scrolls. Spelling is off: its
// underlines would come and go beside the glyphs being watched.
const char* const kPage =
    "<!doctype html><title>idle</title><style>"
    "html,body{margin:0;height:100%;overflow:hidden;background:#3366cc}"
    "textarea{box-sizing:border-box;display:block;width:100%;height:100%;margin:0;border:0;"
    "padding:24px;background:#3366cc;color:#fff;caret-color:#fff;outline:none;resize:none;"
    "font:48px/64px monospace}"
    "</style><textarea autofocus spellcheck=false></textarea>"
    "<script>document.querySelector('textarea').focus()</script>";

// The same with a caret nobody can see, as editors that draw a cursor of their own have it.
const std::string kHiddenCaretPage =
    std::string(kPage).replace(std::string(kPage).find("caret-color:#fff"),
                               std::string("caret-color:#fff").size(), "caret-color:transparent");

// A page that runs the editor bundled as /NAME.js, in the text area's colours and font, the
// cursor at the start of an empty first line.
std::string editor_page(const std::string& name) {
    return "<!doctype html><title>idle</title><style>"
           "html,body{margin:0;height:100%;overflow:hidden;background:#3366cc;color:#fff}"
           ".ProseMirror{box-sizing:border-box;height:100%;margin:0;padding:24px;outline:none;"
           "white-space:pre-wrap;word-wrap:break-word;font:48px/64px monospace;"
           "caret-color:#fff;overflow:auto}"
           ".ProseMirror p,.ProseMirror h1,.ProseMirror ul{margin:0}"
           ".ProseMirror h1{font-size:48px}"
           "</style><script src='/" +
           name + ".js' defer></script>";
}

// Keys whose glyphs have plenty of ink, so that one is told from a caret's blink by the number
// of pixels it changes.
constexpr char kKeyChoices[] = "mwgbdqpaehnukxs";

struct Contender {
    std::string name;
    std::string path;
    std::vector<std::string> arguments;
    std::string root_kind;  // what its first process is called in the breakdown
    std::string home;       // kept across runs, as a user's is
    // Set in its environment; and whether it is given the X display (not as a Wayland client).
    std::vector<std::pair<std::string, std::string>> environment = {};
    bool x11 = true;
};

// Processor time by kind of process.
struct Usage {
    std::map<std::string, double> share;     // % of one core
    std::map<std::string, int> processes;    // how many of the kind there were
    double x_server = NAN;                   // % of one core; drawing for everyone, not counted
    std::vector<long long> ticks_by_second;  // all the kinds', in each second of the span
};

struct Run {
    Usage focused, covered, minimised;
    std::vector<double> latencies_ms;
    int caret_pixels = 0, smallest_glyph_pixels = 0;
    int idle_caret_toggles = 0;  // in 2.5 s after the idle span
};

using RunsByContender = std::map<std::string, std::vector<Run>>;

double total(const Usage& usage) {
    double sum = 0;
    for (const auto& [kind, share] : usage.share) sum += share;
    return sum;
}

std::string read_file(const std::string& path) {
    std::ifstream file(path);
    return std::string((std::istreambuf_iterator<char>(file)), {});
}

// utime + stime, in clock ticks, or nothing once the process is gone.
std::optional<long long> cpu_ticks(pid_t pid) {
    std::string text = read_file("/proc/" + std::to_string(pid) + "/stat");
    auto close = text.rfind(')');
    if (close == std::string::npos) return std::nullopt;
    // After the name: state, ppid, pgrp, session, tty_nr, tpgid, flags, minflt, cminflt,
    // majflt, cmajflt, utime, stime.
    long long utime = 0, stime = 0;
    if (std::sscanf(text.c_str() + close + 1,
                    " %*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lld %lld", &utime, &stime) != 2)
        return std::nullopt;
    return utime + stime;
}

// Chromium's processes by their --type= (renderer, gpu-process, utility, zygote); the others by
// their executable's name (WebKitWebProcess, WebKitNetworkProcess...).
std::string kind_of(pid_t pid) {
    // Chromium rewrites its helpers' command lines into one string, the arguments separated by
    // spaces.
    std::string command_line = read_file("/proc/" + std::to_string(pid) + "/cmdline");
    std::replace(command_line.begin(), command_line.end(), '\0', ' ');
    auto type = command_line.find(" --type=");
    if (type != std::string::npos) {
        type += 8;
        return command_line.substr(type, command_line.find(' ', type) - type);
    }
    std::string executable = command_line.substr(0, command_line.find(' '));
    if (executable.empty()) {
        executable = read_file("/proc/" + std::to_string(pid) + "/comm");
        if (!executable.empty() && executable.back() == '\n') executable.pop_back();
    }
    return std::filesystem::path(executable).filename().string();
}

// Every process this benchmark started, but for itself and the window manager's: with this
// process a subreaper, that includes the ones whose parent has exited.
std::vector<pid_t> contender_processes(pid_t window_manager) {
    auto managers = process_group(window_manager);
    std::vector<pid_t> found;
    for (pid_t pid : process_group(getpid())) {
        if (pid != getpid() && std::find(managers.begin(), managers.end(), pid) == managers.end())
            found.push_back(pid);
    }
    return found;
}

// The contender's processor time over the idle span, its first process `root` named
// `root_kind`.
Usage idle_cpu(pid_t root, const std::string& root_kind, pid_t window_manager, pid_t x_server,
               const char* what) {
    struct Seen {
        std::string kind;
        long long ticks;
    };
    auto snapshot = [&] {
        std::map<pid_t, Seen> seen;
        for (pid_t pid : contender_processes(window_manager)) {
            auto ticks = cpu_ticks(pid);
            if (ticks) seen[pid] = {pid == root ? root_kind : kind_of(pid), *ticks};
        }
        return seen;
    };
    // The group's ticks second by second show when in the span the time was spent.
    auto group_ticks = [](const std::map<pid_t, Seen>& seen) {
        long long sum = 0;
        for (const auto& [pid, one] : seen) sum += one.ticks;
        return sum;
    };
    Usage usage;
    auto before = snapshot();
    auto x_before = x_server > 0 ? cpu_ticks(x_server) : std::nullopt;
    auto start = steady_clock::now();
    long long last = group_ticks(before);
    for (int second = 1; second <= duration_cast<seconds>(kIdleSpan).count(); ++second) {
        std::this_thread::sleep_until(start + seconds(second));
        // Processes that exited meanwhile would count negative: their second is left at 0.
        long long now = group_ticks(snapshot());
        usage.ticks_by_second.push_back(std::max(0LL, now - last));
        last = now;
    }
    auto after = snapshot();
    auto x_after = x_server > 0 ? cpu_ticks(x_server) : std::nullopt;
    double seconds_passed = duration<double>(steady_clock::now() - start).count();
    int gone = 0;
    for (const auto& [pid, seen] : before) gone += after.count(pid) == 0;
    if (gone)
        std::fprintf(stderr,
                     "idle bench: %d process(es) exited during the %s measurement; their time in "
                     "it is not counted\n",
                     gone, what);
    static const double ticks_per_second = static_cast<double>(sysconf(_SC_CLK_TCK));
    for (const auto& [pid, seen] : after) {
        auto earlier = before.find(pid);
        long long ticks = seen.ticks - (earlier == before.end() ? 0 : earlier->second.ticks);
        usage.share[seen.kind] += 100.0 * ticks / ticks_per_second / seconds_passed;
        ++usage.processes[seen.kind];
    }
    if (x_before && x_after)
        usage.x_server = 100.0 * (*x_after - *x_before) / ticks_per_second / seconds_passed;
    return usage;
}

// A rectangle of the screen, 0xRRGGBB each, rows top to bottom.
struct Grab {
    int x = 0, y = 0, width = 0, height = 0;
    std::vector<uint32_t> pixels;
};

Grab grab(Display* display, int x, int y, int width, int height) {
    Grab result{x, y, width, height, {}};
    XImage* image =
        XGetImage(display, DefaultRootWindow(display), x, y, static_cast<unsigned>(width),
                  static_cast<unsigned>(height), AllPlanes, ZPixmap);
    if (!image) return result;
    result.pixels.resize(static_cast<size_t>(width) * height);
    for (int row = 0; row < height; ++row) {
        if (image->bits_per_pixel == 32) {
            const auto* line =
                reinterpret_cast<const uint32_t*>(image->data + row * image->bytes_per_line);
            for (int column = 0; column < width; ++column)
                result.pixels[static_cast<size_t>(row) * width + column] = line[column] & 0xffffff;
        } else {
            for (int column = 0; column < width; ++column)
                result.pixels[static_cast<size_t>(row) * width + column] =
                    XGetPixel(image, column, row) & 0xffffff;
        }
    }
    XDestroyImage(image);
    return result;
}

// What is on the screen, read from the X server's root window or a Wayland compositor's output.
class Screen {
  public:
    virtual ~Screen() = default;
    virtual int width() const = 0;
    virtual int height() const = 0;
    virtual Grab grab(int x, int y, int width, int height) = 0;
};

class X11Screen final : public Screen {
  public:
    explicit X11Screen(Display* display) : m_display(display) {}
    int width() const override { return DisplayWidth(m_display, DefaultScreen(m_display)); }
    int height() const override { return DisplayHeight(m_display, DefaultScreen(m_display)); }
    Grab grab(int x, int y, int width, int height) override {
        return ::grab(m_display, x, y, width, height);
    }

  private:
    Display* m_display;
};

// Each grab is a screenshot of the whole output (weston's screenshooter, tens of milliseconds),
// cropped: good for finding the page and a glyph, too slow to time keys by.
class WaylandScreen final : public Screen {
  public:
    WaylandScreen(quillmark::testing::WaylandCompositor& compositor, int width, int height)
        : m_compositor(compositor), m_width(width), m_height(height) {}
    int width() const override { return m_width; }
    int height() const override { return m_height; }
    Grab grab(int x, int y, int width, int height) override {
        Grab result{x, y, width, height, {}};
        quillmark::testing::Screenshot shot;
        try {
            shot = m_compositor.screenshot();
        } catch (const std::exception&) {
            return result;
        }
        if (x < 0 || y < 0 || x + width > shot.width || y + height > shot.height) return result;
        result.pixels.resize(static_cast<size_t>(width) * height);
        for (int row = 0; row < height; ++row) {
            for (int column = 0; column < width; ++column) {
                auto pixel = shot.at(x + column, y + row);
                result.pixels[static_cast<size_t>(row) * width + column] =
                    (uint32_t(pixel.red) << 16) | (uint32_t(pixel.green) << 8) | pixel.blue;
            }
        }
        return result;
    }

  private:
    quillmark::testing::WaylandCompositor& m_compositor;
    int m_width, m_height;
};

// The pixels that differ between two grabs of the same rectangle, and the rightmost one's
// column on the screen.
struct Change {
    int pixels = 0;
    int right = -1;
};

Change compare(const Grab& before, const Grab& after) {
    Change change;
    if (before.pixels.size() != after.pixels.size() || after.pixels.empty()) return change;
    for (int row = 0; row < after.height; ++row) {
        for (int column = 0; column < after.width; ++column) {
            size_t i = static_cast<size_t>(row) * after.width + column;
            if (before.pixels[i] == after.pixels[i]) continue;
            ++change.pixels;
            change.right = std::max(change.right, after.x + column);
        }
    }
    return change;
}

// Where the page's colour covers the screen, if it covers a good part of a window.
struct Box {
    int x = 0, y = 0, width = 0, height = 0;
};

std::optional<Box> page_on_screen(Screen& on) {
    const int width = on.width(), height = on.height();
    Grab screen = on.grab(0, 0, width, height);
    if (screen.pixels.empty()) return std::nullopt;
    int left = width, top = height, right = -1, bottom = -1;
    long count = 0;
    for (int row = 0; row < height; ++row) {
        for (int column = 0; column < width; ++column) {
            if (screen.pixels[static_cast<size_t>(row) * width + column] != kPageColour) continue;
            ++count;
            left = std::min(left, column);
            right = std::max(right, column);
            top = std::min(top, row);
            bottom = std::max(bottom, row);
        }
    }
    if (count < 400L * 400L) return std::nullopt;
    return Box{left, top, right - left + 1, bottom - top + 1};
}

bool page_gone(Screen& on) {
    return !page_on_screen(on);
}

// The contender's largest mapped window: the program's main window, Chromium's app window.
std::optional<quillmark::testing::TopLevel> main_window(X11Display& x11, pid_t pid) {
    std::optional<quillmark::testing::TopLevel> found;
    for (const auto& window : x11.windows_of(pid)) {
        if (window.mapped &&
            (!found || window.width * window.height > found->width * found->height))
            found = window;
    }
    return found;
}

// What a launch of a contender measures.
enum class Measure {
    Everything,     // idle focused, typing, idle covered and minimised
    IdleFocused,    // idle with the focus alone
    IdleAndTyping,  // idle with the focus, then typing
};

class Bench {
  public:
    // `window_manager`'s processes, and the display server's, are not the contenders'.
    Bench(Display* display, Screen& screen, X11Display& x11, pid_t window_manager, pid_t x_server)
        : m_display(display),
          m_screen(screen),
          m_x11(x11),
          m_window_manager(window_manager),
          m_x_server(x_server) {}

    // Launches the contender, measures it and ends every process it started.
    // Keys and the gaps between them come from `seed`: the same for each contender in a run.
    bool measure(const Contender& contender, Run& run, bool warm_up, unsigned seed,
                 Measure what = Measure::Everything) {
        std::mt19937 random(seed);
        bool measured = false;
        {
            Program program(contender.path, contender.arguments,
                            {.with_display = contender.x11,
                             .environment = contender.environment,
                             .home = contender.home});
            measured = measure_running(contender, program.pid(), run, warm_up, random, what);
            ::kill(program.pid(), SIGTERM);
            if (program.wait_exit(seconds(10)) == std::nullopt) {
                std::fprintf(stderr, "idle bench: %s did not end on SIGTERM; killed\n",
                             contender.name.c_str());
            }
        }
        // Whatever it left behind would spin beside the next contender.
        if (!end_leftovers(contender)) return false;
        if (!quillmark::testing::wait_until([&] { return page_gone(m_screen); }, seconds(5))) {
            std::fprintf(stderr, "idle bench: the page stays on the screen after %s ended\n",
                         contender.name.c_str());
            return false;
        }
        return measured;
    }

    // With `warm_up`, one unmeasured launch of each contender first (the disk cache and the
    // profiles warmed); then `runs` rounds of all of them, who goes first rotating so that none
    // always runs on a warmer machine. Gives the runs by contender, or nothing when one failed
    // (said on stderr, with `on`: what was on the screen).
    std::optional<RunsByContender> rounds(const std::vector<Contender>& contenders, int runs,
                                          Measure what, const std::string& on,
                                          bool warm_up = true) {
        RunsByContender results;
        for (const auto& contender : contenders) {
            Run ignored;
            if (warm_up && !measure(contender, ignored, true, 0)) return std::nullopt;
        }
        for (int i = 0; i < runs; ++i) {
            for (size_t k = 0; k < contenders.size(); ++k) {
                const auto& contender = contenders[(i + k) % contenders.size()];
                Run run;
                if (!measure(contender, run, false, 20261218 + i, what)) {
                    std::fprintf(stderr, "idle bench: run %d of %s on %s failed\n", i,
                                 contender.name.c_str(), on.c_str());
                    return std::nullopt;
                }
                results[contender.name].push_back(std::move(run));
            }
        }
        return results;
    }

  private:
    bool fail(const Contender& contender, const char* what) {
        std::fprintf(stderr, "idle bench: %s: %s\n", contender.name.c_str(), what);
        return false;
    }

    bool measure_running(const Contender& contender, pid_t pid, Run& run, bool warm_up,
                         std::mt19937& random, Measure what) {
        std::optional<Box> page;
        if (!quillmark::testing::wait_until(
                [&] { return (page = page_on_screen(m_screen)).has_value(); }, seconds(30)))
            return fail(contender, "the page did not come on the screen");
        if (warm_up) return true;

        // The first line of text, with room for the caret and the glyphs' ascenders and
        // descenders.
        const int line_top = page->y + kPadding / 2;
        const int line_height = kLineHeight + kPadding;
        // How many pixels a blink of the caret changes, watched before any key.
        Grab start = m_screen.grab(page->x, line_top, 160, line_height);
        auto watch_end = steady_clock::now() + milliseconds(2500);
        while (steady_clock::now() < watch_end) {
            Change change = compare(start, m_screen.grab(page->x, line_top, 160, line_height));
            run.caret_pixels = std::max(run.caret_pixels, change.pixels);
            std::this_thread::sleep_for(milliseconds(10));
        }
        // Above what a blink can change by a glyph's least ink (a glyph of the keys used changes
        // 410 pixels or more, and moves the caret besides), whatever the caret's width: an
        // editor's caret can be a few pixels wide.
        const int threshold = std::max(150, run.caret_pixels + 150);

        // One unmeasured key proves the keyboard focus is in the text area.
        int caret_x = page->x + kPadding;
        auto key = [&](char symbol, double* latency_ms) {
            const int left = std::max(page->x, caret_x - 40);
            Grab before = m_screen.grab(left, line_top, 180, line_height);
            auto sent = steady_clock::now();
            m_x11.press(std::string(1, symbol));
            while (steady_clock::now() - sent < kGlyphDeadline) {
                Change change = compare(before, m_screen.grab(left, line_top, 180, line_height));
                if (change.pixels >= threshold) {
                    if (latency_ms)
                        *latency_ms =
                            duration<double, std::milli>(steady_clock::now() - sent).count();
                    run.smallest_glyph_pixels =
                        run.smallest_glyph_pixels
                            ? std::min(run.smallest_glyph_pixels, change.pixels)
                            : change.pixels;
                    caret_x = change.right;
                    return true;
                }
                std::this_thread::sleep_for(microseconds(250));
            }
            return false;
        };
        if (!key('m', nullptr)) {
            std::fprintf(stderr,
                         "idle bench: a blink changed up to %d pixels; a glyph must change %d\n",
                         run.caret_pixels, threshold);
            return fail(contender,
                        "the first key's glyph did not appear: no keyboard focus in the text area");
        }

        std::this_thread::sleep_for(kQuiet);
        run.focused = idle_cpu(pid, contender.root_kind, m_window_manager, m_x_server, "focused");
        if (what == Measure::IdleFocused) return true;
        // Whether the caret still blinks after all that time without input: the toggles seen
        // in 2.5 s at its place.
        {
            const int left = std::max(page->x, caret_x - 40);
            Grab last = m_screen.grab(left, line_top, 180, line_height);
            auto end = steady_clock::now() + milliseconds(2500);
            while (steady_clock::now() < end) {
                std::this_thread::sleep_for(milliseconds(10));
                Grab now = m_screen.grab(left, line_top, 180, line_height);
                Change change = compare(last, now);
                if (change.pixels > 0) {
                    if (change.pixels >= threshold)
                        return fail(contender, "the text line changed without input");
                    ++run.idle_caret_toggles;
                }
                last = std::move(now);
            }
        }

        std::uniform_int_distribution<int> choice(0, sizeof kKeyChoices - 2);
        std::uniform_int_distribution<int> gap_ms(150, 250);
        for (int i = 0; i < kKeys; ++i) {
            std::this_thread::sleep_for(milliseconds(gap_ms(random)));
            double latency = 0;
            if (!key(kKeyChoices[choice(random)], &latency))
                return fail(contender, "a key's glyph did not appear within 2 s");
            run.latencies_ms.push_back(latency);
        }
        if (what == Measure::IdleAndTyping) return true;

        auto window = main_window(m_x11, pid);
        if (!window) return fail(contender, "no main window found to cover and minimise");
        if (!measure_covered(contender, pid, window->id, run)) return false;
        XIconifyWindow(m_display, window->id, DefaultScreen(m_display));
        XFlush(m_display);
        if (!quillmark::testing::wait_until([&] { return m_x11.iconic(window->id); }, seconds(5)))
            return fail(contender, "the window manager did not minimise the window");
        if (!quillmark::testing::wait_until([&] { return page_gone(m_screen); }, seconds(5)))
            return fail(contender, "the page stays on the screen with the window minimised");
        std::this_thread::sleep_for(kQuiet);
        if (!m_x11.iconic(window->id)) return fail(contender, "the window did not stay minimised");
        run.minimised =
            idle_cpu(pid, contender.root_kind, m_window_manager, m_x_server, "minimised");
        if (!m_x11.iconic(window->id)) return fail(contender, "the window did not stay minimised");
        return true;
    }

    // A window of this benchmark's over the whole screen, given the focus by the window manager
    // as any newly opened window is: the contender's window is behind it and has lost the focus,
    // as when the user turns to another program.
    bool measure_covered(const Contender& contender, pid_t pid, unsigned long window, Run& run) {
        const int screen = DefaultScreen(m_display);
        Window cover = XCreateSimpleWindow(m_display, DefaultRootWindow(m_display), 0, 0,
                                           static_cast<unsigned>(DisplayWidth(m_display, screen)),
                                           static_cast<unsigned>(DisplayHeight(m_display, screen)),
                                           0, 0, 0x808080);
        XStoreName(m_display, cover, "idle bench cover");
        XMapRaised(m_display, cover);
        XFlush(m_display);
        bool measured = false;
        if (!quillmark::testing::wait_until([&] { return !m_x11.has_focus(window); }, seconds(5)))
            fail(contender, "the window kept the focus under a new window");
        else if (!quillmark::testing::wait_until([&] { return page_gone(m_screen); }, seconds(5)))
            fail(contender, "the page stays on the screen under a window over the whole screen");
        else {
            std::this_thread::sleep_for(kQuiet);
            run.covered =
                idle_cpu(pid, contender.root_kind, m_window_manager, m_x_server, "covered");
            measured = true;
        }
        XDestroyWindow(m_display, cover);
        XFlush(m_display);
        return measured;
    }

    // Gives the contender's helper processes a moment to end after it, then kills and reaps
    // what is left; whether none is left.
    bool end_leftovers(const Contender& contender) {
        auto start = steady_clock::now();
        std::set<pid_t> killed;
        while (steady_clock::now() - start < seconds(8)) {
            auto left = contender_processes(m_window_manager);
            if (left.empty()) {
                if (!killed.empty())
                    std::fprintf(stderr,
                                 "idle bench: %zu process(es) of %s outlived it by 3 s; killed\n",
                                 killed.size(), contender.name.c_str());
                return true;
            }
            bool kill_now = steady_clock::now() - start > seconds(3);
            for (pid_t pid : left) {
                if (kill_now) {
                    killed.insert(pid);
                    ::kill(pid, SIGKILL);
                }
                ::waitpid(pid, nullptr, WNOHANG);  // an orphan is this process's to reap
            }
            std::this_thread::sleep_for(milliseconds(20));
        }
        std::fprintf(stderr, "idle bench: processes of %s could not be ended\n",
                     contender.name.c_str());
        return false;
    }

    Display* m_display;
    Screen& m_screen;
    X11Display& m_x11;
    pid_t m_window_manager;
    pid_t m_x_server;
};

std::optional<pid_t> parent_of(pid_t pid) {
    std::string text = read_file("/proc/" + std::to_string(pid) + "/stat");
    auto close = text.rfind(')');
    int parent = 0;
    if (close == std::string::npos ||
        std::sscanf(text.c_str() + close + 1, " %*c %d", &parent) != 1)
        return std::nullopt;
    return parent;
}

// The virtual display's server, when one of this process's ancestors started it (as the
// development script's session does), or -1.
pid_t find_x_server() {
    std::vector<pid_t> ancestors;
    for (auto pid = parent_of(getpid()); pid && *pid > 1; pid = parent_of(*pid))
        ancestors.push_back(*pid);
    for (pid_t ancestor : ancestors) {
        for (pid_t pid : process_group(ancestor)) {
            std::string comm = read_file("/proc/" + std::to_string(pid) + "/comm");
            if (comm == "Xvfb\n" && parent_of(pid) == ancestor) return pid;
        }
    }
    return -1;
}

double percentile(std::vector<double> values, double fraction) {
    std::sort(values.begin(), values.end());
    size_t rank = static_cast<size_t>(std::ceil(fraction * values.size()));
    return values[std::max<size_t>(rank, 1) - 1];
}

// The median of one figure over a contender's runs; NaN when it has none.
double median_over(const RunsByContender& runs, const std::string& contender,
                   const std::function<double(const Run&)>& figure) {
    auto found = runs.find(contender);
    if (found == runs.end() || found->second.empty()) return NAN;
    std::vector<double> values;
    for (const auto& run : found->second) values.push_back(figure(run));
    return median(values);
}

double idle_focused(const Run& run) {
    return total(run.focused);
}

// Other engines' and browsers' processes on the machine take processor time from the contenders
// (without being counted in their figures).
void note_strangers(pid_t window_manager) {
    auto ours = contender_processes(window_manager);
    int strangers = 0;
    for (pid_t pid : process_group(1)) {
        if (std::find(ours.begin(), ours.end(), pid) != ours.end()) continue;
        std::string comm = read_file("/proc/" + std::to_string(pid) + "/comm");
        if (comm.rfind("WebKit", 0) == 0 || comm.rfind("chromium", 0) == 0) ++strangers;
    }
    if (strangers)
        std::fprintf(stderr,
                     "idle bench: %d WebKit or chromium process(es) of others run on this "
                     "machine; they compete for the processors but are not counted\n",
                     strangers);
}

}  // namespace

// `bench_idle RUNS wayland`: idle CPU with the focus alone, each contender a Wayland client of a
// weston nested in the X display (which hands it the keys typed there), on the text area, the
// text area with its caret hidden and, where it is bundled, CodeMirror. The screen is read
// through weston's screenshots, too slow to time keys by: no typing figures here.
int wayland_main(int runs, Display* display,
                 quillmark::testing::WaylandCompositor::Renderer renderer) {
    using quillmark::testing::WaylandCompositor;
    const int width = DisplayWidth(display, DefaultScreen(display));
    const int height = DisplayHeight(display, DefaultScreen(display));
    std::optional<WaylandCompositor> compositor;
    try {
        compositor.emplace(width, height, WaylandCompositor::Backend::nested_in_x11, renderer);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "idle bench: %s\n", error.what());
        return 1;
    }
    const std::filesystem::path socket = compositor->socket();
    const std::vector<std::pair<std::string, std::string>> client{
        {"XDG_RUNTIME_DIR", socket.parent_path().string()},
        {"WAYLAND_DISPLAY", socket.filename().string()}};
    X11Display x11;
    LoopbackServer server(BENCH_PORT);
    const std::string page = server.url();
    auto program_environment = client;
    program_environment.emplace_back("GDK_BACKEND", "wayland");
    std::vector<Contender> contenders{
        {"program", QUILLMARK_BENCH, {}, "ui", make_folder("program"), program_environment, false},
    };
    if (auto chromium = find_chromium()) {
        std::string profile = make_folder("chromium");
        auto arguments = chromium_arguments(page, profile, kMainWidth, kMainHeight, width, height);
        arguments.push_back("--ozone-platform=wayland");
        contenders.push_back({"chromium", *chromium, arguments, "browser", profile, client, false});
    }
    std::vector<std::pair<std::string, std::string>> pages{
        {"a text area", kPage}, {"a text area, caret hidden", kHiddenCaretPage}};
    if (std::ifstream bundle(std::string(BENCH_EDITORS) + "/codemirror.js", std::ios::binary);
        bundle) {
        server.route("/codemirror.js", "text/javascript",
                     std::string(std::istreambuf_iterator<char>(bundle), {}));
        pages.emplace_back("codemirror", editor_page("codemirror"));
    }
    WaylandScreen screen(*compositor, width, height);
    Bench bench(display, screen, x11, compositor->pid(), compositor->pid());
    std::map<std::string, RunsByContender> idle;
    int status = 0;
    for (const auto& [name, html] : pages) {
        server.set_page(html);
        auto measured =
            bench.rounds(contenders, runs, Measure::IdleFocused, name + " under weston");
        if (!measured) {
            status = 1;
            break;
        }
        idle[name] = std::move(*measured);
    }
    if (status == 0) {
        std::printf(
            "idle CPU with the focus under weston (%s renderer), %% of one core, %d run%s of each "
            "(medians)\n",
            renderer == WaylandCompositor::Renderer::gl ? "GL" : "pixman", runs,
            runs == 1 ? "" : "s");
        std::printf("%-40s %10s %10s %19s\n", "page", "program", "chromium", "program / chromium");
        for (const auto& [name, html] : pages) {
            double p = median_over(idle[name], "program", idle_focused);
            double c = median_over(idle[name], "chromium", idle_focused);
            std::printf("%-40s %10.2f %10.2f %19.3f\n", name.c_str(), p, c, c > 0 ? p / c : NAN);
        }
    }
    for (const auto& contender : contenders) {
        std::error_code ignored;
        std::filesystem::remove_all(contender.home, ignored);
    }
    return status;
}

int bench_main(int argc, char** argv) {
    int runs = argc > 1 ? std::stoi(argv[1]) : 1;
    // `bench_idle RUNS editors [NAME]` measures the editors alone, or the one named.
    const bool editors_only = argc > 2 && std::string(argv[2]) == "editors";
    const std::string only_editor = argc > 3 ? argv[3] : "";
    // The contenders' helper processes that outlive their parents come to this process, so
    // that they are counted and ended with the rest.
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "idle bench: no display\n");
        return 1;
    }
    // `bench_idle RUNS wayland [pixman]`: under weston's GL renderer, which hands a client's
    // buffers back once it has copied them, as GNOME's and KDE's compositors do; or under its
    // software renderer, which holds each until the next.
    if (argc > 2 && std::string(argv[2]) == "wayland") {
        using Renderer = quillmark::testing::WaylandCompositor::Renderer;
        const bool pixman = argc > 3 && std::string(argv[3]) == "pixman";
        int status = wayland_main(runs, display, pixman ? Renderer::pixman : Renderer::gl);
        XCloseDisplay(display);
        return status;
    }
    // Minimising, and the keyboard focus given to a new window, are a window manager's: one for
    // both contenders.
    std::optional<WindowManager> window_manager;
    try {
        window_manager.emplace();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "idle bench: %s\n", error.what());
        return 1;
    }
    const pid_t manager_pid = window_manager->pid();
    X11Display x11;
    LoopbackServer server(BENCH_PORT);
    server.set_page(kPage);
    const std::string page = server.url();
    const int width = DisplayWidth(display, DefaultScreen(display));
    const int height = DisplayHeight(display, DefaultScreen(display));

    std::vector<Contender> contenders{
        {"program", QUILLMARK_BENCH, {}, "ui", make_folder("program")},
    };
    if (auto chromium = find_chromium()) {
        std::string profile = make_folder("chromium");
        contenders.push_back(
            {"chromium", *chromium,
             chromium_arguments(page, profile, kMainWidth, kMainHeight, width, height), "browser",
             profile});
    } else {
        std::fprintf(stderr, "idle bench: no chromium installed; measuring without it\n");
    }
    note_strangers(manager_pid);

    X11Screen screen(display);
    Bench bench(display, screen, x11, manager_pid, find_x_server());
    int status = 0;
    RunsByContender results, hidden_caret;
    if (!editors_only) {
        auto measured = bench.rounds(contenders, runs, Measure::Everything, "the text area");
        // Then the page whose caret cannot be seen, for the idle CPU with the focus alone.
        server.set_page(kHiddenCaretPage);
        auto hidden = measured ? bench.rounds(contenders, runs, Measure::IdleFocused,
                                              "the text area with its caret hidden", false)
                               : std::nullopt;
        if (hidden) {
            results = std::move(*measured);
            hidden_caret = std::move(*hidden);
        } else {
            status = 1;
        }
    }

    // Then the real editors, with the bare engine beside the others.
    std::vector<Contender> editor_contenders = contenders;
    editor_contenders.push_back(
        {"engine", FLOOR_PROGRAM, {PAGES_DIST, page}, "ui", make_folder("engine")});
    std::map<std::string, RunsByContender> editors;
    for (const char* editor : {"codemirror", "prosemirror"}) {
        if (!only_editor.empty() && only_editor != editor) continue;
        std::ifstream bundle(std::string(BENCH_EDITORS) + "/" + editor + ".js", std::ios::binary);
        if (!bundle) {
            std::fprintf(stderr,
                         "idle bench: %s is not bundled (cmake --build build --target "
                         "bench_editors); measured without it\n",
                         editor);
            continue;
        }
        server.route(std::string("/") + editor + ".js", "text/javascript",
                     std::string(std::istreambuf_iterator<char>(bundle), {}));
        server.set_page(editor_page(editor));
        if (status != 0) break;
        auto measured = bench.rounds(editor_contenders, runs, Measure::IdleAndTyping, editor);
        if (!measured) {
            status = 1;
            break;
        }
        editors[editor] = std::move(*measured);
    }

    if (status == 0) {
        bool with_chromium = results.count("chromium");
        if (!editors_only) {
            std::printf(
                "idle and typing, %d run%s of each in turn, under openbox, on a focused text area "
                "(medians of the runs)\n",
                runs, runs == 1 ? "" : "s");
            std::printf("%-40s %10s %10s %19s\n", "figure", "program",
                        with_chromium ? "chromium" : "", with_chromium ? "program / chromium" : "");
            struct Row {
                const char* name;
                std::function<double(const Run&)> figure;
            } rows[] = {
                {"idle CPU, focused (% of one core)", idle_focused},
                {"idle CPU, covered (% of one core)",
                 [](const Run& r) { return total(r.covered); }},
                {"idle CPU, minimised (% of one core)",
                 [](const Run& r) { return total(r.minimised); }},
                {"typing latency, median (ms)",
                 [](const Run& r) { return median(r.latencies_ms); }},
                {"typing latency, 90th percentile (ms)",
                 [](const Run& r) { return percentile(r.latencies_ms, 0.9); }},
            };
            for (const auto& row : rows) {
                double p = median_over(results, "program", row.figure);
                std::printf("%-40s %10.2f", row.name, p);
                if (with_chromium) {
                    double c = median_over(results, "chromium", row.figure);
                    std::printf(" %10.2f %19.3f", c, c > 0 ? p / c : NAN);
                }
                std::printf("\n");
            }
            {
                double p = median_over(hidden_caret, "program", idle_focused);
                std::printf("%-40s %10.2f", "idle CPU, focused, caret hidden (%)", p);
                if (with_chromium) {
                    double c = median_over(hidden_caret, "chromium", idle_focused);
                    std::printf(" %10.2f %19.3f", c, c > 0 ? p / c : NAN);
                }
                std::printf("\n");
            }
        }
        for (const auto& [editor, by_contender] : editors) {
            std::printf("%s, a markdown document of 300 sections, %d run%s of each in turn\n",
                        editor.c_str(), runs, runs == 1 ? "" : "s");
            std::printf("%-40s %10s %10s %10s %17s %19s\n", "figure", "program", "engine",
                        "chromium", "program / engine", "program / chromium");
            struct EditorRow {
                const char* name;
                std::function<double(const Run&)> figure;
            } editor_rows[] = {
                {"idle CPU, focused (% of one core)", idle_focused},
                {"typing latency, median (ms)",
                 [](const Run& r) { return median(r.latencies_ms); }},
                {"typing latency, 90th percentile (ms)",
                 [](const Run& r) { return percentile(r.latencies_ms, 0.9); }},
            };
            for (const auto& row : editor_rows) {
                double p = median_over(by_contender, "program", row.figure),
                       e = median_over(by_contender, "engine", row.figure),
                       c = median_over(by_contender, "chromium", row.figure);
                std::printf("%-40s %10.2f %10.2f %10.2f %17.3f %19.3f\n", row.name, p, e, c,
                            e > 0 ? p / e : NAN, c > 0 ? p / c : NAN);
            }
            for (const auto& [name, list] : by_contender) {
                for (size_t i = 0; i < list.size(); ++i) {
                    std::printf("  %-8s run %zu  focused", name.c_str(), i + 1);
                    for (const auto& [kind, share] : list[i].focused.share)
                        std::printf("  %s %.2f (%d)", kind.c_str(), share,
                                    list[i].focused.processes.at(kind));
                    std::printf("\n");
                }
            }
        }
        std::printf("idle CPU by kind of process, %% of one core (processes of the kind)\n");
        for (const auto& [name, list] : results) {
            for (size_t i = 0; i < list.size(); ++i) {
                for (auto [what, usage] : {std::pair{"focused", &list[i].focused},
                                           {"covered", &list[i].covered},
                                           {"minimised", &list[i].minimised}}) {
                    std::printf("  %-8s run %zu  %-9s", name.c_str(), i + 1, what);
                    for (const auto& [kind, share] : usage->share)
                        std::printf("  %s %.2f (%d)", kind.c_str(), share,
                                    usage->processes.at(kind));
                    if (!std::isnan(usage->x_server))
                        std::printf("  [X server %.2f, not counted]", usage->x_server);
                    std::printf("\n  %19s  ticks in each second:", "");
                    for (long long ticks : usage->ticks_by_second) std::printf(" %lld", ticks);
                    std::printf("\n");
                }
            }
        }
        std::printf("typing latencies, sorted (ms)\n");
        for (const auto& [name, list] : results) {
            for (size_t i = 0; i < list.size(); ++i) {
                auto sorted = list[i].latencies_ms;
                std::sort(sorted.begin(), sorted.end());
                std::printf("  %-8s run %zu ", name.c_str(), i + 1);
                for (double latency : sorted) std::printf(" %.1f", latency);
                std::printf("\n");
            }
        }
        std::printf("%d measured keys a run; pixels changed on the text line (run 1):\n", kKeys);
        for (const auto& [name, list] : results)
            std::printf(
                "  %-8s a caret blink up to %d, a glyph at least %d; caret toggles in "
                "2.5 s after the idle span: %d\n",
                name.c_str(), list.front().caret_pixels, list.front().smallest_glyph_pixels,
                list.front().idle_caret_toggles);
    }

    XCloseDisplay(display);
    for (const auto& contender : editor_contenders) {
        std::error_code ignored;
        std::filesystem::remove_all(contender.home, ignored);
    }
    return status;
}

int main(int argc, char** argv) {
    return quillmark::bench::run_benchmark("idle bench", bench_main, argc, argv);
}
