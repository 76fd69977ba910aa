/*
 * Loads addresses that fail in a real WebKitGTK view and checks how the failure is classed, what
 * the window shows in the page's place and what starts the next attempt. The retry tests hold a
 * port with a RefusingPort, wait for the title "Quillmark", release the port and put a
 * LoopbackServer on the same number, so that the next attempt finds the page titled "hosted".
 * Their steps are nested callbacks that run inside rig.run() and capture test locals by reference,
 * so those locals are declared outside the callbacks and outlive the run. NetworkBackend stands
 * between the shell and the toolkit where a test must decide by itself whether timers or network
 * reports may act.
 */
#include <gtest/gtest.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/offline/gtk/load_failure.hpp"
#include "shell/offline/offline_retry.hpp"
#include "shell/toolkit/gobject_ptr.hpp"
#include "support/engine.hpp"
#include "support/loopback_server.hpp"
#include "support/page_probe.hpp"
#include "support/tls_server.hpp"

namespace quillmark::testing {
namespace {

using shell::NetworkFailure;

// What the engine's load-failed signal says of a main-frame load of `url`.
std::optional<NetworkFailure> failure_of_loading(const std::string& url) {
    // The signal handler writes here through its data pointer, which stays valid because the view
    // is destroyed before this frame returns. `done` is kept apart from `failure` because an empty
    // failure is also a proper answer, for an error that is not the network's.
    struct Outcome {
        bool done = false;
        std::optional<NetworkFailure> failure;
    } outcome;
    EXPECT_TRUE(gtk_init_check(nullptr, nullptr));
    GtkWidget* view = webkit_web_view_new();
    // A new widget starts with a floating reference and no container adopts this one, so sinking
    // it makes this function the owner. The unref at the end is its counterpart.
    g_object_ref_sink(view);
    g_signal_connect(view, "load-failed",
                     G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent, char*, GError* error,
                                    gpointer data) -> gboolean {
                         auto* out = static_cast<Outcome*>(data);
                         out->failure = shell::gtk::network_failure(error);
                         out->done = true;
                         // TRUE marks the failure as handled, which keeps WebKit from loading an
                         // error page of its own into the view.
                         return TRUE;
                     }),
                     &outcome);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), url.c_str());
    // The monotonic clock counts microseconds and ignores changes of the wall clock, so the limit
    // is 20 times 1,000,000 past now.
    gint64 deadline = g_get_monotonic_time() + 20 * G_USEC_PER_SEC;
    while (!outcome.done && g_get_monotonic_time() < deadline)
        g_main_context_iteration(nullptr, TRUE);
    EXPECT_TRUE(outcome.done) << "no load failure for " << url;
    // Destroying comes first because it makes the widget let go of what it holds while our
    // reference still keeps it alive; the unref after it gives that reference up.
    gtk_widget_destroy(view);
    g_object_unref(view);
    return outcome.failure;
}

TEST(LoadFailure, ARefusedConnectionIsTheNetworksAndSaysSo) {
    RefusingPort port;
    EXPECT_EQ(failure_of_loading(port.url()), NetworkFailure::Refused);
}

TEST(LoadFailure, ErrorsThatAreNotTheNetworksAreNone) {
    // These errors are built in place, not by GLib, and are never passed to g_error_free, so their
    // messages can be literals. The cast is there only because GError declares its message as a
    // plain char pointer.
    GError cancelled{WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED,
                     const_cast<char*>("cancelled")};
    GError policy{WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE,
                  const_cast<char*>("policy")};
    GError io_cancelled{G_IO_ERROR, G_IO_ERROR_CANCELLED, const_cast<char*>("cancelled")};
    GError timed_out{G_IO_ERROR, G_IO_ERROR_TIMED_OUT, const_cast<char*>("timed out")};
    GError unreachable{G_IO_ERROR, G_IO_ERROR_NETWORK_UNREACHABLE,
                       const_cast<char*>("unreachable")};
    GError unresolved{G_RESOLVER_ERROR, G_RESOLVER_ERROR_NOT_FOUND, const_cast<char*>("no name")};
    // A null error, a cancellation in either domain and a load interrupted by policy all give an
    // empty answer. Only the last three errors have a NetworkFailure, and the two G_IO_ERROR codes
    // among them show that the code counts as well as the domain.
    EXPECT_EQ(shell::gtk::network_failure(nullptr), std::nullopt);
    EXPECT_EQ(shell::gtk::network_failure(&cancelled), std::nullopt);
    EXPECT_EQ(shell::gtk::network_failure(&policy), std::nullopt);
    EXPECT_EQ(shell::gtk::network_failure(&io_cancelled), std::nullopt);
    EXPECT_EQ(shell::gtk::network_failure(&timed_out), NetworkFailure::NoAnswer);
    EXPECT_EQ(shell::gtk::network_failure(&unreachable), NetworkFailure::Offline);
    EXPECT_EQ(shell::gtk::network_failure(&unresolved), NetworkFailure::NameNotFound);
}

// The toolkit's backend, with the network monitor's reports in the test's hands and the shell's
// delayed tasks recorded; with `run_delayed` false they never run, so that only what the test
// reports can start a retry.
class NetworkBackend final : public shell::Backend {
  public:
    // Wraps the backend that the GTK shell makes for itself, so windows and the main loop are
    // real. What differs is confined to post_to_loop_after and watch_network.
    explicit NetworkBackend(bool run_delayed)
        : m_real(shell::gtk::make_backend()), m_run_delayed(run_delayed) {}

    // Empty until the shell calls watch_network, so its truth value also tells a test whether the
    // shell has asked for reports at all. Calling it plays the part of the network coming back.
    std::function<void()> reachable;
    // Every delay the shell asked for, in order, whether or not the task was then run.
    std::vector<std::chrono::milliseconds> delays;

    std::optional<std::string> initialize(const shell::BackendSettings& settings) override {
        return m_real->initialize(settings);
    }
    std::unique_ptr<shell::NativeWindow> create_window(shell::WindowRequest request) override {
        return m_real->create_window(std::move(request));
    }
    std::optional<std::string> register_instance() override { return m_real->register_instance(); }
    int run(std::function<void()> launched) override { return m_real->run(std::move(launched)); }
    void quit() override { m_real->quit(); }
    void post_to_loop(std::function<void()> task) override {
        m_real->post_to_loop(std::move(task));
    }
    void post_to_loop_after(std::chrono::milliseconds delay, std::function<void()> task) override {
        // Recorded before the flag is looked at, so a task that is dropped still leaves its delay
        // for the test to check.
        delays.push_back(delay);
        if (m_run_delayed) m_real->post_to_loop_after(delay, std::move(task));
    }
    std::shared_ptr<shell::PlatformServices> services() override { return m_real->services(); }
    // Kept here and not passed on to the real backend, so the machine's own network changes cannot
    // start a retry in the middle of a test.
    void watch_network(std::function<void()> callback) override { reachable = std::move(callback); }
    std::optional<std::string> application_name() override { return m_real->application_name(); }
    void set_delegate(std::unique_ptr<shell::ApplicationDelegate> delegate) override {
        m_real->set_delegate(std::move(delegate));
    }
    std::optional<std::string> install_menu(const shell::Menu& menu) override {
        return m_real->install_menu(menu);
    }
    void set_window_list(const std::vector<shell::WindowListEntry>& windows) override {
        m_real->set_window_list(windows);
    }
    void show_about(const shell::AboutFacts& facts) override { m_real->show_about(facts); }

  private:
    std::unique_ptr<shell::Backend> m_real;
    bool m_run_delayed;
};

// Gives an empty string for a missing window as well as for a missing title, so a wait condition
// can call it at any moment. The view owns the title it returns, hence the copy.
std::string title_of(const shell::AppHandle& app) {
    auto window = app.get_window("main");
    const char* title = window ? webkit_web_view_get_title(web_view_of(*window)) : nullptr;
    return title ? title : "";
}

// Unlike title_of, this dereferences the window without looking, so it may be called only while
// "main" exists.
std::string uri_of(const shell::AppHandle& app) {
    const char* uri = webkit_web_view_get_uri(web_view_of(*app.get_window("main")));
    return uri ? uri : "";
}

// The hosted page's finished loads, as the program's reveal sees them.
struct FinishedLoads {
    std::vector<std::string> urls;
    // The hook holds a pointer to this object, which must therefore stay in place and outlive the
    // rig that calls it; the tests declare it before the rig.
    shell::PageLoadHook hook() {
        return [this](shell::WebView&, const shell::PageLoadEvent& event) {
            if (event.kind == shell::PageLoadEvent::Kind::Finished) urls.push_back(event.url);
        };
    }
};

// Runs the main window on an address that refuses every connection until our page shows, then
// hands the test the page's text and the port, free for a server of its own.
void when_our_page_shows(shell::AppHandle app, std::unique_ptr<RefusingPort>& port,
                         std::function<void(const std::string& text)> then) {
    // The title tells our page apart, since the address cannot: it stays the hosted page's while
    // ours is shown.
    when([app] { return title_of(app) == "Quillmark"; },
         [app, &port, then] {
             evaluate(web_view_of(*app.get_window("main")), "return document.body.innerText",
                      [&port, then](std::string text) {
                          // The port has to be let go before `then` runs, because `then` starts a
                          // server on the same number. The caller's own pointer is emptied through
                          // the reference, so it must outlive the run.
                          port.reset();
                          then(text);
                      });
         },
         app, 10s, "our page in place of the unreachable one");
}

TEST(Offline, ShowsWhyInPlaceOfTheUnreachablePageAndTheHostedPageByItselfOnceTheServerListens) {
    auto port = std::make_unique<RefusingPort>();
    // Both are copied out now, because the port object is already gone when the callbacks below
    // need its number and address.
    const uint16_t number = port->port();
    const std::string url = port->url();
    // Declared out here so that the server goes on listening after the callback that creates it
    // has returned.
    std::unique_ptr<LoopbackServer> server;
    FinishedLoads finished;
    EngineRig rig({window("main", url)});
    rig.on_page_load(finished.hook());
    ASSERT_TRUE(rig.build());
    shell::AppHandle app = rig.app();
    when_our_page_shows(app, port, [&](const std::string& text) {
        EXPECT_NE(text.find("Quillmark can't reach 127.0.0.1."), std::string::npos) << text;
        EXPECT_NE(text.find("The server refused the connection."), std::string::npos) << text;
        EXPECT_NE(text.find("Try Again"), std::string::npos) << text;
        EXPECT_NE(text.find("Trying again in 1 s"), std::string::npos) << text;
        EXPECT_EQ(uri_of(app), url) << "the address is still the hosted page's";
        EXPECT_TRUE(finished.urls.empty()) << "our page's load is no load of the hosted page";
        server = std::make_unique<LoopbackServer>(number);
        // The next attempt is at most 2 s away.
        when([&] { return title_of(app) == "hosted" && !finished.urls.empty(); },
             [&] {
                 // One entry, the successful load: neither the refused attempts nor our own page
                 // added a finished load of their own.
                 EXPECT_EQ(finished.urls, std::vector<std::string>{url});
                 EXPECT_EQ(uri_of(app), url);
                 app.exit(0);
             },
             app, 10s, "the hosted page");
    });
    EXPECT_EQ(rig.run(), 0);
}

// A hosted address whose certificate nobody vouches for is never shown: our page says why in
// its place, and the shell tries again, with the same answer.
TEST(Offline, ABadCertificateIsNeverShownAndTriedAgain) {
    SelfSignedServer server;
    EngineRig rig({window("main", server.url())});
    ASSERT_TRUE(rig.build());
    shell::AppHandle app = rig.app();
    std::string text;
    when([&] { return title_of(app) == "Quillmark"; },
         [&] {
             evaluate(web_view_of(*app.get_window("main")), "return document.body.innerText",
                      [&](std::string shown) {
                          text = std::move(shown);
                          // Taken once our page has been read, so any later handshake belongs to a
                          // new attempt: with 1 counted here, the wait ends at 2. It is captured
                          // by value below because this callback has returned by the time the
                          // condition is checked.
                          int first = server.handshakes();
                          when([&, first] { return server.handshakes() > first; },
                               [&] { app.exit(0); }, app, 10s, "a second attempt");
                      });
         },
         app, 10s, "our page in place of the insecure one");
    EXPECT_EQ(rig.run(), 0);
    EXPECT_NE(text.find("Quillmark can't reach 127.0.0.1."), std::string::npos) << text;
    EXPECT_NE(text.find("A secure connection could not be made."), std::string::npos) << text;
    // The run ended only after the handshake count had risen, so this zero does not come from a
    // lack of attempts.
    EXPECT_EQ(server.accepted(), 0);
    EXPECT_NE(title_of(app), "insecure");
}

TEST(Offline, TheNetworksReturnTriesAgainAtOnce) {
    auto backend = std::make_unique<NetworkBackend>(false);
    // Taken before the pointer is moved into the rig. The object itself does not move, so the
    // reference holds for as long as the rig keeps the backend.
    NetworkBackend& network = *backend;
    auto port = std::make_unique<RefusingPort>();
    const uint16_t number = port->port();
    std::unique_ptr<LoopbackServer> server;
    EngineRig rig({window("main", port->url())}, std::move(backend));
    ASSERT_TRUE(rig.build());
    shell::AppHandle app = rig.app();
    when_our_page_shows(app, port, [&](const std::string&) {
        // By the time our page shows, the shell must have asked to hear of the network's return;
        // calling an empty function would throw.
        ASSERT_TRUE(network.reachable);
        // The server must listen before the report is made, since the report starts an attempt at
        // once and would otherwise meet a closed port.
        server = std::make_unique<LoopbackServer>(number);
        network.reachable();
        when([&] { return title_of(app) == "hosted"; },
             [&] {
                 // The timer's attempt was asked for and never ran: the report alone did it.
                 EXPECT_EQ(network.delays, std::vector<std::chrono::milliseconds>{1s});
                 app.exit(0);
             },
             app, 10s, "the hosted page");
    });
    EXPECT_EQ(rig.run(), 0);
}

TEST(Offline, BringingTheWindowToTheFrontAfterAPauseTriesAgainAtOnce) {
    // With delayed tasks dropped and no network report made, only the window coming to the front
    // is left to start an attempt.
    auto backend = std::make_unique<NetworkBackend>(false);
    auto port = std::make_unique<RefusingPort>();
    const uint16_t number = port->port();
    std::unique_ptr<LoopbackServer> server;
    shell::toolkit::GObjectPtr<GtkWidget> other;
    EngineRig rig({window("main", port->url())}, std::move(backend));
    ASSERT_TRUE(rig.build());
    shell::AppHandle app = rig.app();
    auto main_window = [&] { return gtk_window_of(*app.get_window("main")); };
    when_our_page_shows(app, port, [&](const std::string&) {
        server = std::make_unique<LoopbackServer>(number);
        // Another window takes the focus; the main one comes back to the front once the pause
        // after the failure is over.
        other = shell::toolkit::GObjectPtr<GtkWidget>::borrow(gtk_window_new(GTK_WINDOW_TOPLEVEL));
        gtk_widget_show(other.get());
        gtk_window_present(GTK_WINDOW(other.get()));
        // Focus moves asynchronously, so the pause starts only once the main window has really
        // lost it; presenting a window that is still active would change nothing.
        when([&] { return !gtk_window_is_active(main_window()); },
             [&] {
                 after(shell::OfflineRetry::kFocusPause, [&] {
                     // The server has been listening all through the pause, so our page still
                     // being there shows that the load awaited below comes from presenting the
                     // window.
                     EXPECT_EQ(title_of(app), "Quillmark") << "nothing tried meanwhile";
                     gtk_window_present(main_window());
                 });
             },
             app, 10s, "the other window in front");
        // Registered beside the wait above and not inside it, so its 20 s cover the change of
        // focus, the pause and the load together.
        when([&] { return title_of(app) == "hosted"; }, [&] { app.exit(0); }, app, 20s,
             "the hosted page");
    });
    EXPECT_EQ(rig.run(), 0);
    // Empty if the run ended before our page showed, hence the check.
    if (other) gtk_widget_destroy(other.get());
}

// What the server sends is the page, whatever its status, and a frame's failure is the page's
// own business: neither is ours to replace or to retry.
TEST(Offline, LeavesAnErrorStatusPageAndAFramesFailureAsTheyAre) {
    // Lives outside the loop because the second case's frame points at it and must be refused for
    // as long as that page is loaded.
    RefusingPort refusing;
    struct Case {
        std::string status, page, title, text;
    } cases[] = {
        {"503 Service Unavailable", "<title>maintenance</title><p>down for maintenance</p>",
         "maintenance", "down for maintenance"},
        {"200 OK",
         "<title>framed</title><p>outer page</p><iframe src=\"" + refusing.url() + "\"></iframe>",
         "framed", "outer page"},
    };
    for (const Case& c : cases) {
        LoopbackServer server;
        server.set_status(c.status);
        server.set_page(c.page);
        // Delayed tasks really run here, so a retry would also reach the server and raise the
        // request count checked at the end.
        auto backend = std::make_unique<NetworkBackend>(true);
        NetworkBackend& network = *backend;
        FinishedLoads finished;
        EngineRig rig({window("main", server.url())}, std::move(backend));
        rig.on_page_load(finished.hook());
        ASSERT_TRUE(rig.build());
        shell::AppHandle app = rig.app();
        // The finished load comes after every frame's, the failing one's included.
        when([&] { return !finished.urls.empty(); },
             [&] {
                 evaluate(web_view_of(*app.get_window("main")),
                          "return document.title + '|' + document.body.innerText",
                          [&](std::string text) {
                              // Finding the text at position 0 is a test for a prefix, such as
                              // "maintenance|" in front of the body's text.
                              EXPECT_EQ(text.rfind(c.title + "|", 0), 0u) << text;
                              EXPECT_NE(text.find(c.text), std::string::npos) << text;
                              EXPECT_TRUE(network.delays.empty()) << c.status;
                              EXPECT_FALSE(network.reachable) << "nothing failed";
                              app.exit(0);
                          });
             },
             app, 10s, "the page's finished load");
        EXPECT_EQ(rig.run(), 0);
        EXPECT_EQ(server.requests(), 1) << c.title;
    }
}

}  // namespace
}  // namespace quillmark::testing
