// Notification flood benchmark: the memory of the program's UI process while the hosted page
// shows 2,000 notifications with a title and a body of 1 MiB each, closing each at once, side
// by side with the same program on a page that shows none and on one that shows 2,000 small
// ones, and on one that keeps its 2,000 large ones open. The desktop's notification server is a
// stand-in of the tests' own on the session bus.
//
// For each run: the UI process's peak resident set (VmHWM) from the page's load to ten seconds
// after the page's script has sent the last one, its resident set then, and how many reached
// the desktop. A run whose UI process passes 4 GiB is ended there (its "after" is then -1).
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "support.hpp"
#include "support/loopback_server.hpp"
#include "support/notification_server.hpp"
#include "support/program.hpp"

using namespace std::chrono;
using quillmark::testing::LoopbackServer;
using quillmark::testing::NotificationServer;
using quillmark::testing::Program;
using namespace quillmark::bench;

namespace {

// The figure of /proc/<pid>/status named `field` ("VmHWM"), in KiB; -1 when unreadable.
long status_kib(pid_t pid, const std::string& field) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field + ":", 0) == 0) return std::stol(line.substr(field.size() + 1));
    }
    return -1;
}

// Past this, a run is ended: it has shown what it would do.
constexpr long kMostKib = 4L * 1024 * 1024;

struct Sample {
    double peak_mib = 0, after_mib = 0;
    size_t shown = 0;
};

bool asked(const LoopbackServer& server, const std::string& path) {
    for (const std::string& head : server.request_heads())
        if (head.rfind("GET " + path + " ", 0) == 0) return true;
    return false;
}

Sample run_once(const std::string& program_path, const std::string& script) {
    NotificationServer desktop;
    LoopbackServer server(BENCH_PORT);
    server.set_page("<!doctype html><title>hosted</title><script>" + script +
                    "fetch('/done');</script>");
    std::string home = make_folder("quillmark-bench-notifications");
    Program::Options options;
    options.home = home;
    Sample sample;
    {
        Program program(program_path, {}, options);
        // A build that keeps what the pages send could take the machine's memory: such a run
        // ends at a bound, and says so.
        bool over = false;
        auto watch = [&] {
            if (status_kib(program.pid(), "VmRSS") > kMostKib) over = true;
            return over;
        };
        const auto sent = [&] { return watch() || asked(server, "/done"); };
        if (!quillmark::testing::wait_until(sent, 120s))
            throw std::runtime_error("the page did not finish sending");
        const auto settled = steady_clock::now() + 10s;
        while (!over && steady_clock::now() < settled) {
            watch();
            std::this_thread::sleep_for(50ms);
        }
        sample.peak_mib = status_kib(program.pid(), "VmHWM") / 1024.0;
        sample.after_mib = over ? -1 : status_kib(program.pid(), "VmRSS") / 1024.0;
        sample.shown = desktop.shown().size();
        ::kill(program.pid(), over ? SIGKILL : SIGTERM);
        program.wait_exit(10s);
    }
    std::filesystem::remove_all(home);
    return sample;
}

int bench_main(int argc, char** argv) {
    int runs = argc > 1 ? std::stoi(argv[1]) : 3;
    // Another build of the program, such as one of an earlier commit, measured the same way.
    const std::string program = argc > 2 ? argv[2] : QUILLMARK_BENCH;
    const std::string flood =
        "const big = 'x'.repeat(1 << 20);"
        "for (let i = 0; i < 2000; ++i)"
        "  new Notification(big, {body: big}).close();";
    const std::string kept =
        "const big = 'x'.repeat(1 << 20); window.kept = [];"
        "for (let i = 0; i < 2000; ++i)"
        "  kept.push(new Notification(big, {body: big}));";
    const std::string small =
        "for (let i = 0; i < 2000; ++i)"
        "  new Notification('Comment ' + i, {body: 'Looks good'}).close();";
    struct Contender {
        const char* name;
        std::string script;
        std::vector<Sample> samples;
    } contenders[] = {
        {"none", ""}, {"2,000 small", small}, {"2,000 of 1 MiB", flood}, {"..., kept open", kept}};
    for (int run = 0; run < runs; ++run) {
        for (Contender& contender : contenders)
            contender.samples.push_back(run_once(program, contender.script));
    }
    auto medians = [](const std::vector<Sample>& samples, double Sample::*figure) {
        std::vector<double> values;
        for (const Sample& sample : samples) values.push_back(sample.*figure);
        return median(values);
    };
    const double floor = medians(contenders[0].samples, &Sample::peak_mib);
    std::printf("notifications (UI process, medians of %d)\n", runs);
    std::printf("%-16s %10s %10s %8s %12s\n", "page", "peak MiB", "after MiB", "shown",
                "peak / none");
    for (const Contender& contender : contenders) {
        std::vector<double> shown;
        for (const Sample& sample : contender.samples) shown.push_back(sample.shown);
        const double peak = medians(contender.samples, &Sample::peak_mib);
        std::printf("%-16s %10.0f %10.0f %8.0f %12.2f\n", contender.name, peak,
                    medians(contender.samples, &Sample::after_mib), median(shown), peak / floor);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    return quillmark::bench::run_benchmark("notification bench", bench_main, argc, argv);
}
