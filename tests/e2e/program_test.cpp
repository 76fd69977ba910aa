#include "support/program.hpp"

#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

#include "product/product.hpp"
#include "support/content_processes.hpp"
#include "support/files.hpp"
#include "support/known_engine_lines.hpp"
#include "support/loopback_server.hpp"
#include "support/temporary_folder.hpp"
#include "support/x11_windows.hpp"

namespace quillmark::testing {
namespace {

using namespace std::chrono_literals;

bool splash_shown(X11Display& x11, pid_t pid) {
    return mapped_window(x11, pid, 360, 360).has_value();
}
bool main_shown(X11Display& x11, pid_t pid) {
    return mapped_main_window(x11, pid).has_value();
}

// Starts the program against a held loopback page, checks the splash alone, lets the page load,
// checks the reveal, and closes the main window as a window manager would.
// Runs the program once with `home` as its home against `url`: until its main window shows,
// then closes that window. Gives what it wrote on standard error, or nothing (with a failure)
// when the window never showed or the program did not end with 0.
std::optional<std::string> run_once_in(const std::string& home, const std::string& url) {
    X11Display x11;
    Program::Options options = hosted_at(url);
    options.home = home;
    Program program(QUILLMARK_TEST, {}, options);
    if (!wait_until([&] { return main_shown(x11, program.pid()); }, 20s)) {
        ADD_FAILURE() << "the main window never showed";
        return std::nullopt;
    }
    x11.request_close(mapped_main_window(x11, program.pid())->id);
    auto status = program.wait_exit(10s);
    if (status != 0) {
        ADD_FAILURE() << "the program did not end with 0";
        return std::nullopt;
    }
    return without_known_engine_lines(program.standard_error());
}

void expect_a_normal_run(const std::vector<std::string>& arguments,
                         std::vector<std::pair<std::string, std::string>> environment = {},
                         const std::string& standard_error = "") {
    LoopbackServer server;
    server.hold(true);
    X11Display x11;
    Program::Options options = hosted_at(server.url());
    for (auto& variable : environment) options.environment.push_back(std::move(variable));
    Program program(QUILLMARK_TEST, arguments, options);

    ASSERT_TRUE(wait_until([&] { return splash_shown(x11, program.pid()); }, 20s))
        << "no splash window";
    auto splash = *mapped_window(x11, program.pid(), 360, 360);
    EXPECT_EQ(splash.title, product::kName);
    EXPECT_NEAR(splash.x, (x11.screen_width() - 360) / 2, 1);
    EXPECT_NEAR(splash.y, (x11.screen_height() - 360) / 2, 1);
    ASSERT_TRUE(wait_until([&] { return server.requests() > 0; }, 20s))
        << "the main page was never requested";
    // A quiet period, for want of a later event: while the page is held, the program has
    // nothing left to do that could show that it did not reveal the main window.
    std::this_thread::sleep_for(300ms);
    EXPECT_FALSE(main_shown(x11, program.pid())) << "revealed before the page loaded";

    server.hold(false);
    ASSERT_TRUE(wait_until(
        [&] { return main_shown(x11, program.pid()) && !splash_shown(x11, program.pid()); }, 10s))
        << "the main window did not replace the splash window";
    auto main = *mapped_main_window(x11, program.pid());
    EXPECT_EQ(main.title, product::kName);

    x11.request_close(main.id);
    auto status = program.wait_exit(10s);
    ASSERT_TRUE(status) << "still running after its last window closed";
    EXPECT_EQ(*status, 0);
    EXPECT_EQ(program.standard_output(), "");
    EXPECT_EQ(without_known_engine_lines(program.standard_error()), standard_error);
}

TEST(Program, ShowsTheSplashThenTheMainWindowOnceItsPageLoadsAndEndsWithItsLastWindow) {
    expect_a_normal_run({});
}

TEST(Program, ArgumentsChangeNothing) {
    expect_a_normal_run(
        {"--help", "--display=:42", "--gtk-debug=all", "--version", "https://example.com/"});
}

// Launched from the desktop, the program ends the launch's busy cursor when its main window
// appears, not when the splash window does.
TEST(Program, EndsTheLaunchFeedbackWhenTheMainWindowAppears) {
    const std::string id = "quillmark-e2e-launch_TIME1000";
    LoopbackServer server;
    server.hold(true);
    X11Display x11;
    StartupMessages messages;
    Program::Options options = hosted_at(server.url());
    options.environment.emplace_back("DESKTOP_STARTUP_ID", id);
    Program program(QUILLMARK_TEST, {}, options);
    auto removed = [&] {
        for (const auto& message : messages.received()) {
            // The value may be quoted.
            if (message == "remove: ID=" + id || message == "remove: ID=\"" + id + "\"")
                return true;
        }
        return false;
    };

    ASSERT_TRUE(wait_until([&] { return splash_shown(x11, program.pid()); }, 20s));
    ASSERT_TRUE(wait_until([&] { return server.requests() > 0; }, 20s));
    // A quiet period, for want of a later event: while the page is held, the program has
    // nothing left to do that could show that it did not end the launch.
    std::this_thread::sleep_for(300ms);
    EXPECT_FALSE(removed()) << "the launch ended with the splash window";
    EXPECT_FALSE(main_shown(x11, program.pid()));

    server.hold(false);
    ASSERT_TRUE(wait_until([&] { return main_shown(x11, program.pid()); }, 10s));
    EXPECT_TRUE(wait_until(removed, 10s)) << "the launch never ended";
    x11.request_close(mapped_main_window(x11, program.pid())->id);
    EXPECT_EQ(program.wait_exit(10s), 0);
    EXPECT_EQ(program.standard_error().find("sandbox"), std::string::npos)
        << program.standard_error();
}

// The system asking the program to end is a normal end, before and after the reveal.
TEST(Program, EndsWithStatusZeroWhenTheSystemAsksItTo) {
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        LoopbackServer server;
        X11Display x11;
        Program program(QUILLMARK_TEST, {}, hosted_at(server.url()));
        ASSERT_TRUE(wait_until([&] { return main_shown(x11, program.pid()); }, 20s)) << signal;
        ::kill(program.pid(), signal);
        EXPECT_EQ(program.wait_exit(10s), 0) << signal;
        EXPECT_EQ(without_known_engine_lines(program.standard_error()), "") << signal;
    }
}

// Whether a process has a handler of its own for `signal`, as the kernel reports it.
bool catches(pid_t pid, int signal) {
    std::string status = read_file("/proc/" + std::to_string(pid) + "/status");
    auto at = status.find("\nSigCgt:");
    if (at == std::string::npos) return false;
    unsigned long long caught = std::strtoull(status.c_str() + at + 8, nullptr, 16);
    return (caught >> (signal - 1)) & 1;
}

// However early the system asks, the end is a normal one: a signal that waits at the program's
// start (its launcher left it blocked), or one that comes as soon as the program has taken it,
// long before its event loop runs.
TEST(Program, EndsWithStatusZeroWhenTheSystemAsksItToWhileItStarts) {
    for (bool waiting_at_start : {true, false}) {
        for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
            SCOPED_TRACE(std::string(waiting_at_start ? "waiting at the start: " : "at once: ") +
                         strsignal(signal));
            LoopbackServer server;
            sigset_t blocked, previous;
            sigemptyset(&blocked);
            sigaddset(&blocked, signal);
            if (waiting_at_start) pthread_sigmask(SIG_BLOCK, &blocked, &previous);
            Program program(QUILLMARK_TEST, {}, hosted_at(server.url()));
            if (waiting_at_start) {
                pthread_sigmask(SIG_SETMASK, &previous, nullptr);
            } else {
                auto deadline = std::chrono::steady_clock::now() + 20s;
                while (!catches(program.pid(), signal) &&
                       std::chrono::steady_clock::now() < deadline)
                    std::this_thread::sleep_for(1ms);
                ASSERT_TRUE(catches(program.pid(), signal)) << "the program never took the signal";
            }
            ::kill(program.pid(), signal);
            EXPECT_EQ(program.wait_exit(20s), 0);
            EXPECT_EQ(without_known_engine_lines(program.standard_error()), "");
        }
    }
}

// Without a session bus the program runs as before: nothing in it needs one.
// The engine's sandbox needs the session bus it is told of: without it, the pages run
// unconfined, and one line says so.
TEST(Program, RunsWithoutASessionBus) {
    expect_a_normal_run({}, {{"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus"}},
                        std::string(product::kIdentifier) +
                            ": web pages run without a sandbox: the session bus /nonexistent/bus "
                            "is not there\n");
}

// How many of the pixels of `image` have the colour `rgb`.
size_t count_of(const WindowImage& image, unsigned long rgb) {
    return static_cast<size_t>(std::count(image.pixels.begin(), image.pixels.end(), rgb));
}

TEST(Program, RevealsOurPageAfterFifteenSecondsWhenTheHostedApplicationIsUnreachable) {
    auto unreachable = std::make_unique<RefusingPort>();
    const uint16_t port = unreachable->port();
    X11Display x11;
    Program program(QUILLMARK_TEST, {}, hosted_at(unreachable->url()));
    ASSERT_TRUE(wait_until([&] { return splash_shown(x11, program.pid()); }, 20s));
    auto splash_seen = std::chrono::steady_clock::now();
    ASSERT_TRUE(wait_until([&] { return main_shown(x11, program.pid()); }, 30s));
    auto waited = std::chrono::steady_clock::now() - splash_seen;
    EXPECT_GT(waited, 13s);
    EXPECT_LT(waited, 20s);
    EXPECT_TRUE(wait_until([&] { return !splash_shown(x11, program.pid()); }, 5s));
    const unsigned long main = mapped_main_window(x11, program.pid())->id;

    // Not a blank window: our page, its logo on its red field among the text.
    constexpr unsigned long kLogoField = 0xFA0019;
    EXPECT_TRUE(wait_until([&] { return count_of(x11.capture(main), kLogoField) > 2000; }, 5s))
        << "no logo in the revealed window";

    // The hosted page comes by itself once it can be reached: the next attempt is at most
    // 30 s away.
    constexpr unsigned long kHostedGreen = 0x00FF00;
    unreachable.reset();
    LoopbackServer server(port);
    server.set_page("<!doctype html><title>hosted</title><body style=\"background:#00ff00\">");
    EXPECT_TRUE(wait_until(
        [&] {
            WindowImage image = x11.capture(main);
            return !image.pixels.empty() && count_of(image, kHostedGreen) > image.pixels.size() / 2;
        },
        40s))
        << "the hosted page never showed";
    EXPECT_GE(server.requests(), 1);

    x11.request_close(main);
    EXPECT_EQ(program.wait_exit(10s), 0);
}

TEST(Program, ClosingTheSplashFirstLeavesTheHiddenMainWindowRunning) {
    LoopbackServer server;
    server.hold(true);
    X11Display x11;
    Program program(QUILLMARK_TEST, {}, hosted_at(server.url()));
    ASSERT_TRUE(wait_until([&] { return splash_shown(x11, program.pid()); }, 20s));
    x11.request_close(mapped_window(x11, program.pid(), 360, 360)->id);
    ASSERT_TRUE(wait_until([&] { return !splash_shown(x11, program.pid()); }, 10s));
    EXPECT_FALSE(program.wait_exit(500ms)) << "the program ended while its main window existed";
    server.hold(false);
    ASSERT_TRUE(wait_until([&] { return main_shown(x11, program.pid()); }, 10s));
    x11.request_close(mapped_main_window(x11, program.pid())->id);
    EXPECT_EQ(program.wait_exit(10s), 0);
}

TEST(Program, WithoutADisplayReportsTheReasonAndExits101) {
    struct Case {
        const char* name;
        bool with_display;
        std::vector<std::pair<std::string, std::string>> environment;
        std::string reason;
    };
    std::vector<Case> cases = {
        {"no display set", false, {}, "cannot open display: no display is set"},
        {"a display that is not there", true, {{"DISPLAY", ":4242"}}, "cannot open display :4242"},
    };
    for (const Case& c : cases) {
        Program::Options options;
        options.with_display = c.with_display;
        options.environment = c.environment;
        Program program(QUILLMARK_TEST, {}, options);
        EXPECT_EQ(program.wait_exit(20s), 101) << c.name;
        EXPECT_EQ(program.standard_output(), "") << c.name;
        std::string error = program.standard_error();
        EXPECT_EQ(error,
                  "error while running Quillmark desktop application: failed to initialize "
                  "GTK: " +
                      c.reason + "\n")
            << c.name;
    }
}

// The hosted application's session survives a restart: a day-long cookie set in one run is
// sent in the next.
TEST(Program, KeepsCookiesBetweenRuns) {
    TemporaryFolder folder;
    const std::string home = folder.path().string();
    LoopbackServer server;
    server.add_header("Set-Cookie: session=kept; Max-Age=86400; Path=/");
    for (int run = 0; run < 2; ++run) ASSERT_TRUE(run_once_in(home, server.url())) << run;
    std::vector<std::string> heads = server.request_heads();
    ASSERT_GE(heads.size(), 2u);
    EXPECT_EQ(heads.front().find("session=kept"), std::string::npos) << heads.front();
    EXPECT_NE(heads.back().find("Cookie: session=kept"), std::string::npos) << heads.back();
}

// The pages run confined: every content process of the program in a mount namespace of its own
// with a seccomp filter, and a key in the user's home folder and another program's cache out of
// its sight. The page is on
// screen all the same, and the program ends as it always does.
TEST(Program, RunsItsPagesConfinedOutOfSightOfTheUsersFiles) {
    LoopbackServer server;
    X11Display x11;
    TemporaryFolder home;
    std::filesystem::create_directories(home / ".ssh");
    std::string key = home / ".ssh/id_ed25519";
    std::ofstream(key) << "-----BEGIN OPENSSH PRIVATE KEY-----\n";
    // And what another program keeps in the user's cache folder.
    std::filesystem::create_directories(home / ".cache/org.example.Other");
    std::string other_cache = home / ".cache/org.example.Other/session.cache";
    std::ofstream(other_cache) << "another program's\n";
    Program::Options options = hosted_at(server.url());
    options.home = home.path().string();
    Program program(QUILLMARK_TEST, {}, options);
    ASSERT_TRUE(wait_until([&] { return main_shown(x11, program.pid()); }, 20s));
    int looked_at = 0;
    for (pid_t pid : content_processes_of(program.pid())) {
        SCOPED_TRACE("content process " + std::to_string(pid));
        Confinement confinement = confinement_of(pid);
        bool system = sees(pid, "/usr/lib/os-release"), secret = sees(pid, key);
        bool other = sees(pid, other_cache);
        // The splash window's process may end as the main window is revealed, and be read
        // while it ends, not yet reaped.
        if (!still_running(pid)) continue;
        ++looked_at;
        EXPECT_TRUE(confinement.own_mount_namespace);
        EXPECT_TRUE(confinement.seccomp_filter);
        EXPECT_TRUE(system);
        EXPECT_FALSE(secret);
        EXPECT_FALSE(other);
    }
    EXPECT_GT(looked_at, 0);
    x11.request_close(mapped_main_window(x11, program.pid())->id);
    EXPECT_EQ(program.wait_exit(10s), 0);
    EXPECT_EQ(program.standard_error().find("sandbox"), std::string::npos)
        << program.standard_error();
}

// A hosted page keeps four calls of 60 MB to a command it is refused on their way at all times.
// Each is refused with the fixed text, and the program keeps answering: a second launch
// activates it and ends with 0, and the system asking it to end ends it with 0.
TEST(Program, AnswersWhileAPageKeepsSendingItLargeRefusedCalls) {
    LoopbackServer server;
    server.set_page(
        "<!doctype html><title>hosted</title><script>"
        "const pad = 'x'.repeat(60 * 1024 * 1024);"
        "let settled = 0, refused = 0;"
        "const one = () => window.__quillmarkBridge.invoke('plugin:opener|open_url',"
        "    {url: 'https://a.example', pad})"
        "  .catch((e) => { if (e === 'Command plugin:opener|open_url not allowed by ACL')"
        "    refused++; })"
        "  .finally(() => { if (++settled === 8) fetch('/refused?' + refused); one(); });"
        "for (let i = 0; i < 4; i++) one();"
        "</script>");
    Program program(QUILLMARK_TEST, {}, hosted_at(server.url()));
    auto heard = [&](const std::string& start) {
        for (const std::string& head : server.request_heads())
            if (head.find("GET " + start) != std::string::npos) return true;
        return false;
    };
    ASSERT_TRUE(wait_until([&] { return heard("/refused?"); }, 60s)) << "no call was answered";
    EXPECT_TRUE(heard("/refused?8 ")) << "not every call was refused with the fixed text";
    Program second(QUILLMARK_TEST, {}, hosted_at(server.url()));
    EXPECT_EQ(second.wait_exit(10s), 0);
    ::kill(program.pid(), SIGTERM);
    EXPECT_EQ(program.wait_exit(10s), 0);
}

// The replacement of a crashed content process dies about 20 ms after it was started, before it
// has reported in to the engine. The engine takes that as fatal and ends the program with it
// (WebKitGTK's own error, which no setting of the engine avoids); whatever the engine decides,
// the program never ends without a word: it either lives on and ends normally, or says on
// standard error why it ended.
TEST(Program, AReplacementContentProcessKilledAtOnceNeverEndsItSilently) {
    LoopbackServer server;
    X11Display x11;
    Program program(QUILLMARK_TEST, {}, hosted_at(server.url()));
    ASSERT_TRUE(wait_until([&] { return main_shown(x11, program.pid()); }, 20s));
    std::vector<pid_t> first = content_processes_of(program.pid());
    ASSERT_FALSE(first.empty());
    for (pid_t pid : first) ::kill(pid, SIGKILL);
    // The first one's death may already end the program: then the hunt is over too.
    std::optional<int> status;
    bool replacement_killed = false;
    ASSERT_TRUE(wait_until(
        [&] {
            if ((status = program.wait_exit(0ms))) return true;
            for (pid_t pid : content_processes_of(program.pid())) {
                if (std::find(first.begin(), first.end(), pid) != first.end()) continue;
                std::this_thread::sleep_for(20ms);
                replacement_killed = ::kill(pid, SIGKILL) == 0;
                return true;
            }
            return false;
        },
        20s))
        << "no content process replaced the first";
    EXPECT_TRUE(replacement_killed || status);
    if (!status) status = program.wait_exit(5s);
    if (status) {
        std::string error = program.standard_error();
        EXPECT_NE(error.find(" **: "), std::string::npos)
            << "ended with status " << *status << " and standard error: " << error;
        return;
    }
    ::kill(program.pid(), SIGTERM);
    EXPECT_EQ(program.wait_exit(10s), 0);
    EXPECT_EQ(program.standard_error().find("sandbox"), std::string::npos)
        << program.standard_error();
}

// A page that loops for ever in its script, once it has said so to the server.
void serve_a_stuck_page(LoopbackServer& server) {
    server.route("/looping", "text/plain", "");
    server.set_page(
        "<!doctype html><title>Hosted</title><p>stuck<script>"
        "addEventListener('load', () => setTimeout(() => {"
        "  const told = new XMLHttpRequest();"
        "  told.open('GET', '/looping', false);"
        "  told.send();"
        "  for (;;) {}"
        "}, 0));"
        "</script>");
}

bool asked_for(const LoopbackServer& server, const std::string& target) {
    std::vector<std::string> heads = server.request_heads();
    return std::any_of(heads.begin(), heads.end(), [&](const std::string& head) {
        return head.rfind("GET " + target + " ", 0) == 0;
    });
}

// The program's content processes and the sandbox's launchers between it and them.
std::vector<pid_t> content_processes_and_launchers(pid_t program) {
    std::vector<pid_t> found;
    for (pid_t pid : content_processes_of(program)) {
        found.push_back(pid);
        for (pid_t launcher : launchers_of(pid, program)) found.push_back(launcher);
    }
    return found;
}

// Ended by the system while its page is stuck in a script, the program leaves no content
// process behind, nor a launcher of one, and ends as quickly as ever.
TEST(Program, EndedWhileItsPageIsStuckLeavesNoContentProcess) {
    LoopbackServer server;
    serve_a_stuck_page(server);
    X11Display x11;
    Program program(QUILLMARK_TEST, {}, hosted_at(server.url()));
    ASSERT_TRUE(wait_until([&] { return main_shown(x11, program.pid()); }, 20s));
    ASSERT_TRUE(wait_until([&] { return asked_for(server, "/looping"); }, 20s))
        << "the page did not start its loop";
    std::vector<pid_t> processes = content_processes_and_launchers(program.pid());
    ASSERT_FALSE(processes.empty());
    auto asked = std::chrono::steady_clock::now();
    ::kill(program.pid(), SIGTERM);
    EXPECT_EQ(program.wait_exit(10s), 0);
    std::printf("ended %lld ms after SIGTERM\n",
                static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                           std::chrono::steady_clock::now() - asked)
                                           .count()));
    wait_until([&] { return std::none_of(processes.begin(), processes.end(), still_running); }, 2s);
    for (pid_t pid : processes) EXPECT_FALSE(still_running(pid)) << pid << " still runs";
    EXPECT_EQ(without_known_engine_lines(program.standard_error()), "");
}

// The engine hears nothing when the sandbox's launcher of a content process is killed; the
// program does, and its page comes back in a new content process.
TEST(Program, BringsItsPageBackWhenASandboxLauncherIsKilled) {
    LoopbackServer server;
    X11Display x11;
    Program program(QUILLMARK_TEST, {}, hosted_at(server.url()));
    ASSERT_TRUE(wait_until([&] { return main_shown(x11, program.pid()); }, 20s));
    // Once the splash window's page has gone with it.
    std::vector<pid_t> first;
    ASSERT_TRUE(wait_until(
        [&] {
            first = content_processes_of(program.pid());
            return first.size() == 1;
        },
        20s));
    std::vector<pid_t> launchers = launchers_of(first.front(), program.pid());
    ASSERT_FALSE(launchers.empty()) << "the page runs without the sandbox";
    int requests = server.requests();
    ::kill(launchers.back(), SIGKILL);
    EXPECT_TRUE(wait_until(
        [&] {
            std::vector<pid_t> now = content_processes_of(program.pid());
            return server.requests() > requests && !still_running(first.front()) && !now.empty() &&
                   now.front() != first.front();
        },
        10s))
        << "the page did not come back";
    ::kill(program.pid(), SIGTERM);
    EXPECT_EQ(program.wait_exit(10s), 0);
    EXPECT_EQ(without_known_engine_lines(program.standard_error()), "");
}

// The display going away ends the program, and standard error says why.
TEST(Program, SaysSoWhenItLosesItsDisplay) {
    Program::Options display_options;
    display_options.with_display = false;
    auto display =
        std::make_unique<Program>("/usr/bin/Xvfb",
                                  std::vector<std::string>{"-displayfd", "1", "-screen", "0",
                                                           "1280x1024x24", "-nolisten", "tcp"},
                                  display_options);
    std::string number;
    ASSERT_TRUE(wait_until(
        [&] {
            number = display->standard_output();
            return number.find('\n') != std::string::npos;
        },
        20s));
    number = number.substr(0, number.find('\n'));
    LoopbackServer server;
    Program::Options options = hosted_at(server.url());
    options.environment.emplace_back("DISPLAY", ":" + number);
    Program program(QUILLMARK_TEST, {}, options);
    ASSERT_TRUE(wait_until([&] { return server.requests() > 0; }, 20s));
    display.reset();
    auto status = program.wait_exit(10s);
    ASSERT_TRUE(status) << "still running without its display";
    EXPECT_EQ(*status, 1);
    std::string error = program.standard_error();
    EXPECT_NE(error.find("lost the connection to the display :" + number), std::string::npos)
        << error;
}

// A damaged cookie store (bytes that are no store, or a store cut short) is moved aside with
// one line on standard error, and a cookie set in the next run is sent in the one after it.
TEST(Program, MovesADamagedCookieStoreAsideAndKeepsCookiesAgain) {
    struct Damage {
        const char* name;
        // Run in the home after a first run that stored the cookie; the store's path.
        std::function<void(const std::string&)> apply;
    };
    const Damage damages[] = {
        {"random bytes",
         [](const std::string& store) {
             std::string bytes;
             for (int i = 0; i < 8192; ++i) bytes.push_back(static_cast<char>((i * 7919) % 251));
             std::ofstream(store, std::ios::binary | std::ios::trunc) << bytes;
         }},
        {"cut short",
         [](const std::string& store) {
             std::filesystem::resize_file(store, std::filesystem::file_size(store) / 2);
         }},
    };
    for (const Damage& damage : damages) {
        SCOPED_TRACE(damage.name);
        TemporaryFolder folder;
        const std::string home = folder.path().string();
        std::string store =
            home + "/.local/share/" + std::string(product::kIdentifier) + "/cookies.sqlite";
        LoopbackServer server;
        server.add_header("Set-Cookie: session=kept; Max-Age=86400; Path=/");
        // The first request of each run, and what the run wrote on standard error.
        std::vector<std::pair<std::string, std::string>> runs;
        for (int run = 0; run < 3; ++run) {
            if (run == 1) {
                ASSERT_TRUE(std::filesystem::exists(store));
                damage.apply(store);
            }
            size_t seen = server.request_heads().size();
            std::optional<std::string> error = run_once_in(home, server.url());
            ASSERT_TRUE(error) << run;
            std::vector<std::string> heads = server.request_heads();
            ASSERT_GT(heads.size(), seen) << run;
            runs.emplace_back(heads[seen], *error);
        }
        EXPECT_EQ(runs[0].first.find("session=kept"), std::string::npos) << runs[0].first;
        EXPECT_EQ(runs[1].first.find("session=kept"), std::string::npos)
            << "the damaged store still gave its cookie: " << runs[1].first;
        EXPECT_NE(runs[2].first.find("Cookie: session=kept"), std::string::npos)
            << "the cookie set after the repair was not kept: " << runs[2].first;
        EXPECT_EQ(runs[0].second, "");
        std::string line = runs[1].second;
        EXPECT_EQ(line.rfind("the cookie store " + store + " was damaged (", 0), 0u) << line;
        EXPECT_TRUE(line.ends_with("): moved to " + store + ".corrupt, and a new one is started\n"))
            << line;
        EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1) << line;
        EXPECT_EQ(runs[2].second, "");
        EXPECT_TRUE(std::filesystem::exists(store + ".corrupt"));
        EXPECT_FALSE(std::filesystem::exists(store + ".corrupt.1"))
            << "a store the repair made was moved aside again";
    }
}

}  // namespace
}  // namespace quillmark::testing
