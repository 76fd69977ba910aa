// A compressed day of use of the program, for what grows over hours rather than seconds: the UI
// process's memory, threads and file descriptors, printed every half minute against their
// figures at the end of the second minute, when start-up is over.
//
// The page does what the hosted application does all day, faster: 2,500 bridge calls a second
// (all refused: the hosted page is granted no command), 2.5 MB a second of arguments with them,
// a reload every 20 s. Every minute, as a compressed hour, the page gets stuck in a script, keys
// go unanswered until the window's notice comes, and its Reload is pressed from the keyboard
// (Tab from Wait, then Return); and half a minute later the sandbox's launcher of the page's
// content process is killed. Each time the page must come back.
//
//     bench_long_run [MINUTES]      (12 by default)
//
// Not part of ./dev bench: it runs for as long as it is asked to.
#include <X11/Xlib.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support.hpp"
#include "support/content_processes.hpp"
#include "support/loopback_server.hpp"
#include "support/program.hpp"
#include "support/window_manager.hpp"
#include "support/x11_windows.hpp"

using namespace std::chrono;
using namespace quillmark::bench;
using quillmark::testing::LoopbackServer;
using quillmark::testing::Program;
using quillmark::testing::WindowManager;
using quillmark::testing::X11Display;

namespace {

// Polls /mode each second; "stuck" loops for good. Reloads itself every 20 s.
constexpr const char* kPage = R"(<!doctype html><title>Hosted</title><h1>A day of use</h1>
<script>
const big = 'x'.repeat(100 * 1024);
setInterval(() => {
  const invoke = window.__quillmarkBridge && window.__quillmarkBridge.invoke;
  if (!invoke) return;
  for (let i = 0; i < 25; ++i) invoke('plugin:opener|open_url', {url: 'https://example.com/'}).catch(() => {});
  if (Date.now() % 1000 < 10 || Math.random() < 0.25) invoke('plugin:app|name', {text: big}).catch(() => {});
}, 10);
setInterval(async () => {
  const mode = await (await fetch('/mode', {cache: 'no-store'})).text();
  if (mode === 'stuck') { fetch('/looping'); for (;;) {} }
}, 1000);
setTimeout(() => location.reload(), 20000);
</script>)";

struct Sample {
    double seconds;
    double rss_mib;
    int threads;
    int fds;
};

std::optional<Sample> sample(pid_t pid, double seconds) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    Sample taken{seconds, -1, -1, 0};
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmRSS:", 0) == 0) taken.rss_mib = std::stod(line.substr(6)) / 1024.0;
        if (line.rfind("Threads:", 0) == 0) taken.threads = std::stoi(line.substr(8));
    }
    std::error_code failed;
    for (auto it =
             std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", failed);
         !failed && it != std::filesystem::directory_iterator(); it.increment(failed))
        ++taken.fds;
    if (taken.rss_mib < 0 || taken.threads < 0) return std::nullopt;
    return taken;
}

bool asked_for(const LoopbackServer& server, const std::string& target, size_t from) {
    std::vector<std::string> heads = server.request_heads();
    for (size_t i = from; i < heads.size(); ++i)
        if (heads[i].rfind("GET " + target + " ", 0) == 0) return true;
    return false;
}

int long_run(int argc, char** argv) {
    const int minutes = argc > 1 ? std::max(3, std::stoi(argv[1])) : 12;
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    WindowManager window_manager;
    X11Display x11;
    LoopbackServer server(BENCH_PORT);
    server.set_page(kPage);
    server.route("/mode", "text/plain", "calm");
    server.route("/looping", "text/plain", "");
    Program::Options options;
    options.home = make_folder("long-run");
    Program program(QUILLMARK_BENCH, {}, options);
    const pid_t ui = program.pid();
    if (!quillmark::testing::wait_until(
            [&] {
                auto main = quillmark::testing::mapped_main_window(x11, ui);
                return main && x11.has_focus(main->id);
            },
            30s)) {
        std::fprintf(stderr, "long run: the main window did not come: %s\n",
                     program.standard_error().c_str());
        return 1;
    }
    const auto start = steady_clock::now();
    auto elapsed = [&] { return duration<double>(steady_clock::now() - start).count(); };
    std::vector<Sample> samples;
    std::optional<Sample> second_minute;
    int stuck_rounds = 0, launcher_rounds = 0, failures = 0;
    double next_sample = 0, next_stuck = 40, next_launcher = 70;
    std::printf("long run: %d minutes; UI process figures against those at 120 s\n", minutes);
    std::printf("%8s %10s %7s %8s %7s %5s %6s\n", "time", "RSS MiB", "ratio", "threads", "ratio",
                "fds", "ratio");
    auto print = [&](const Sample& s) {
        auto ratio = [&](double value, double base) {
            char text[16];
            std::snprintf(text, sizeof text, "%.2f", base > 0 ? value / base : 0.0);
            return std::string(second_minute ? text : "-");
        };
        std::printf("%7.0fs %10.1f %7s %8d %7s %5d %6s\n", s.seconds, s.rss_mib,
                    ratio(s.rss_mib, second_minute ? second_minute->rss_mib : 0).c_str(), s.threads,
                    ratio(s.threads, second_minute ? second_minute->threads : 0).c_str(), s.fds,
                    ratio(s.fds, second_minute ? second_minute->fds : 0).c_str());
        std::fflush(stdout);
    };
    while (elapsed() < minutes * 60.0) {
        if (program.wait_exit(0ms)) {
            std::fprintf(stderr, "long run: the program ended\n");
            return 1;
        }
        double now = elapsed();
        if (now >= next_sample) {
            next_sample += 30;
            if (auto taken = sample(ui, now)) {
                if (!second_minute && now >= 119) second_minute = taken;
                samples.push_back(*taken);
                print(*taken);
            }
        }
        if (now >= next_stuck) {
            next_stuck += 60;
            ++stuck_rounds;
            size_t from = server.request_heads().size();
            server.route("/mode", "text/plain", "stuck");
            bool looping = quillmark::testing::wait_until(
                [&] { return asked_for(server, "/looping", from); }, 10s);
            server.route("/mode", "text/plain", "calm");
            size_t stuck_at = server.request_heads().size();
            // Keys the page never takes, then Tab and Return for the notice's Reload.
            bool back = looping && quillmark::testing::wait_until(
                                       [&, pressed = 0]() mutable {
                                           if (asked_for(server, "/", stuck_at)) return true;
                                           x11.press(++pressed % 4 == 0 ? "Tab" : "a");
                                           if (pressed % 4 == 0) x11.press("Return");
                                           std::this_thread::sleep_for(500ms);
                                           return false;
                                       },
                                       30s);
            if (!back) {
                ++failures;
                std::fprintf(stderr, "long run: the stuck page did not come back at %.0f s\n", now);
            }
        }
        if (now >= next_launcher) {
            next_launcher += 60;
            ++launcher_rounds;
            size_t from = server.request_heads().size();
            int killed = 0;
            for (pid_t content : quillmark::testing::content_processes_of(ui)) {
                auto launchers = quillmark::testing::launchers_of(content, ui);
                if (!launchers.empty()) killed += ::kill(launchers.back(), SIGKILL) == 0;
            }
            bool back = killed > 0 && quillmark::testing::wait_until(
                                          [&] { return asked_for(server, "/", from); }, 10s);
            if (!back) {
                ++failures;
                std::fprintf(stderr, "long run: the page did not come back at %.0f s\n", now);
            }
        }
        std::this_thread::sleep_for(200ms);
    }
    if (auto taken = sample(ui, elapsed())) {
        samples.push_back(*taken);
        print(*taken);
    }
    ::kill(ui, SIGTERM);
    auto status = program.wait_exit(10s);
    if (second_minute && !samples.empty()) {
        auto most = [&](auto field) {
            return std::max_element(
                       samples.begin(), samples.end(),
                       [&](const Sample& a, const Sample& b) { return field(a) < field(b); })
                ->seconds;
        };
        const Sample& last = samples.back();
        std::printf(
            "long run: at the end / at 120 s: RSS %.2f, threads %.2f, fds %.2f; largest RSS at "
            "%.0f s; %d stuck pages and %d killed launchers, %d not recovered; ended with %d\n",
            last.rss_mib / second_minute->rss_mib,
            static_cast<double>(last.threads) / second_minute->threads,
            static_cast<double>(last.fds) / second_minute->fds,
            most([](const Sample& s) { return s.rss_mib; }), stuck_rounds, launcher_rounds,
            failures, status ? *status : -1);
    }
    return failures == 0 && status == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    return quillmark::bench::run_benchmark("long run", long_run, argc, argv);
}
