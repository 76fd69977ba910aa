#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "product/product.hpp"
#include "support/files.hpp"
#include "support/loopback_server.hpp"
#include "support/notification_server.hpp"
#include "support/program.hpp"
#include "support/temporary_folder.hpp"
#include "support/window_manager.hpp"
#include "support/x11_windows.hpp"

// The hosted application reaches the desktop where its user expects it: a link the user clicks
// opens in the default browser (and only a link the user activates), and its notifications reach
// the desktop's notification server under the application's name.
namespace quillmark::testing {
namespace {

using namespace std::chrono_literals;

// A default browser of the home folder's own, which writes each address it is given to a line of
// `opened` in the home folder.
void install_browser(const TemporaryFolder& home) {
    std::filesystem::create_directories(home / ".local/share/applications");
    std::filesystem::create_directories(home / ".config");
    std::string recorder = home / "browser";
    std::ofstream(recorder) << "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" << (home / "opened")
                            << "'\n";
    ::chmod(recorder.c_str(), 0755);
    std::ofstream(home / ".local/share/applications/test-browser.desktop")
        << "[Desktop Entry]\nType=Application\nName=Test Browser\nExec=" << recorder
        << " %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\n";
    std::ofstream(home / ".config/mimeapps.list")
        << "[Default Applications]\nx-scheme-handler/http=test-browser.desktop\n"
           "x-scheme-handler/https=test-browser.desktop\n";
}

TEST(Desktop, AClickedLinkOpensInTheBrowserOnceAndANotificationBringsTheWindowBack) {
    NotificationServer notifications;
    WindowManager window_manager;
    X11Display x11;
    TemporaryFolder home;
    install_browser(home);
    LoopbackServer server;
    // The whole page is one link asking for a new window. As it loads, the page's script opens
    // a window (which it may not) and shows a notification (which it may).
    server.set_page(
        "<!doctype html><title>hosted</title><body style='margin:0'>"
        "<a href='" +
        server.url("/document") +
        "' target='_blank' "
        "style='position:fixed;inset:0'>a document</a><script>"
        "window.open('" +
        server.url("/popup") +
        "');"
        "fetch('/permission-' + Notification.permission);"
        "Notification.requestPermission().then((answer) => {"
        "  fetch('/asked-' + answer);"
        "  const n = new Notification('Comment from Ada', {body: 'Looks good to me'});"
        "  n.onclick = () => fetch('/clicked'); });"
        "</script>");
    Program::Options options = hosted_at(server.url());
    options.home = home.path().string();
    Program program(QUILLMARK_TEST, {}, options);
    auto main = [&] { return mapped_main_window(x11, program.pid()); };
    ASSERT_TRUE(wait_until([&] { return main() && x11.has_focus(main()->id); }, 20s));
    ASSERT_TRUE(wait_until([&] { return notifications.shown().size() == 1; }, 10s));
    // Granted from the start, without a prompt.
    auto asked = [&](const std::string& path) {
        for (const std::string& head : server.request_heads())
            if (head.rfind("GET " + path + " ", 0) == 0) return true;
        return false;
    };
    EXPECT_TRUE(wait_until([&] { return asked("/permission-granted"); }, 10s));
    EXPECT_TRUE(wait_until([&] { return asked("/asked-granted"); }, 10s)) << [&] {
        std::string heads;
        for (const std::string& head : server.request_heads())
            heads += head.substr(0, head.find('\r')) + "; ";
        return heads;
    }();
    NotificationServer::Notification shown = notifications.shown()[0];
    EXPECT_EQ(shown.application, product::kName);
    EXPECT_EQ(shown.desktop_entry, product::kIdentifier);
    EXPECT_EQ(shown.summary, "Comment from Ada");
    EXPECT_EQ(shown.body, "Looks good to me");

    TopLevel window = *main();
    x11.click(window.x + window.width / 2, window.y + window.height / 2, 1);
    ASSERT_TRUE(wait_until([&] { return !read_file(home / "opened").empty(); }, 10s))
        << "the browser was not asked";
    std::this_thread::sleep_for(500ms);  // for a second launch, a window or a navigation
    EXPECT_EQ(read_file(home / "opened"), server.url("/document") + "\n");
    size_t mapped = 0;
    for (const TopLevel& any : x11.windows_of(program.pid())) mapped += any.mapped;
    EXPECT_EQ(mapped, 1u) << "a window opened";
    for (const std::string& head : server.request_heads())
        EXPECT_TRUE(head.rfind("GET / ", 0) == 0 || head.rfind("GET /favicon", 0) == 0 ||
                    head.rfind("GET /permission-", 0) == 0 || head.rfind("GET /asked-", 0) == 0)
            << head;

    // Behind others, or minimised: a click on the notification brings the window back, and
    // the page hears of it.
    x11.press("ctrl+m");
    ASSERT_TRUE(wait_until([&] { return x11.iconic(window.id); }, 10s));
    notifications.click(shown.id);
    EXPECT_TRUE(
        wait_until([&] { return !x11.iconic(window.id) && x11.has_focus(window.id); }, 10s));
    EXPECT_TRUE(wait_until(
        [&] {
            for (const std::string& head : server.request_heads())
                if (head.rfind("GET /clicked", 0) == 0) return true;
            return false;
        },
        10s))
        << "the page's onclick did not run";
    x11.press("ctrl+q");
    EXPECT_EQ(program.wait_exit(10s), 0);
}

// A hostile page cannot turn a person's keys into launches: while a person types on no link,
// its script clicks 200 freshly made links asking for a new window, which the engine marks as
// the person's gestures. Nothing opens; the person's own click on a link then opens it, once.
TEST(Desktop, KeysOnNoLinkLaunchNothingWhileThePageClicksLinksAndAClickOnOneOpensItOnce) {
    WindowManager window_manager;
    X11Display x11;
    TemporaryFolder home;
    install_browser(home);
    LoopbackServer server;
    server.set_page(
        "<!doctype html><title>hosted</title><body style='margin:0'>"
        "<a href='" +
        server.url("/document") +
        "' target='_blank' style='display:block;height:50vh'>a document</a>"
        "<textarea id='text' style='display:block;width:100%;height:50vh'></textarea><script>"
        "let keys = 0;"
        "addEventListener('keydown', () => {"
        "  for (let i = 0; i < 200; ++i) {"
        "    const link = document.body.appendChild(document.createElement('a'));"
        "    link.href = '/scripted-' + i; link.target = '_blank'; link.click(); }"
        "  fetch('/key-' + ++keys); });"
        "document.getElementById('text').focus();"
        "</script>");
    Program::Options options = hosted_at(server.url());
    options.home = home.path().string();
    Program program(QUILLMARK_TEST, {}, options);
    auto main = [&] { return mapped_main_window(x11, program.pid()); };
    ASSERT_TRUE(wait_until([&] { return main() && x11.has_focus(main()->id); }, 20s));
    auto asked = [&](const std::string& path) {
        for (const std::string& head : server.request_heads())
            if (head.rfind("GET " + path + " ", 0) == 0) return true;
        return false;
    };
    x11.press("a");
    x11.press("b");
    x11.press("c");
    ASSERT_TRUE(wait_until([&] { return asked("/key-3"); }, 10s)) << "the page heard no keys";
    // Past the second for which the engine keeps a gesture, and for the launches to show.
    std::this_thread::sleep_for(1500ms);
    EXPECT_EQ(read_file(home / "opened"), "");

    TopLevel window = *main();
    x11.click(window.x + window.width / 2, window.y + window.height / 4, 1);
    ASSERT_TRUE(wait_until([&] { return !read_file(home / "opened").empty(); }, 10s))
        << "the browser was not asked";
    std::this_thread::sleep_for(500ms);  // for a second launch
    EXPECT_EQ(read_file(home / "opened"), server.url("/document") + "\n");
    for (const std::string& head : server.request_heads())
        EXPECT_TRUE(head.rfind("GET / ", 0) == 0 || head.rfind("GET /favicon", 0) == 0 ||
                    head.rfind("GET /key-", 0) == 0)
            << head;
    x11.press("ctrl+q");
    EXPECT_EQ(program.wait_exit(10s), 0);
}

}  // namespace
}  // namespace quillmark::testing
