/*
 * Checks which errors count as network failures and of which kind. One test gets a genuine error,
 * by letting a web view load from a loopback port that refuses connections; the other passes in
 * errors built by hand. For the genuine one, failure_of_loading turns the default main context
 * itself until the load-failed signal has arrived or the deadline has passed.
 */
#include "shell/gtk/load_failure.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <optional>
#include <string>

namespace quillmark::testing {
namespace {

using shell::NetworkFailure;

// A loopback port that is bound but never listened on: every connection to it is refused.
class RefusingPort {
  public:
    // The zeroed address leaves the port at 0, which asks the system for any free one; getsockname
    // then tells which it chose, in network byte order.
    RefusingPort() : m_socket(socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(bind(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        socklen_t length = sizeof address;
        getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
    }
    // The socket stays open as long as the object lives, so no other program can take the port and
    // start answering on it.
    ~RefusingPort() { close(m_socket); }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(m_port) + "/"; }

  private:
    int m_socket;
    uint16_t m_port = 0;
};

// What the engine's load-failed signal says of a main-frame load of `url`.
std::optional<NetworkFailure> failure_of_loading(const std::string& url) {
    struct Outcome {
        bool done = false;
        std::optional<NetworkFailure> failure;
    } outcome;
    // The signal handler writes into this local, so the view has to be gone before the function
    // returns.
    EXPECT_TRUE(gtk_init_check(nullptr, nullptr));
    GtkWidget* view = webkit_web_view_new();
    // A new widget has a floating reference and no container takes this one, so the function
    // claims it and releases it at the end.
    g_object_ref_sink(view);
    g_signal_connect(view, "load-failed",
                     G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent, char*, GError* error,
                                    gpointer data) -> gboolean {
                         auto* out = static_cast<Outcome*>(data);
                         // Classified inside the handler, because the error belongs to the
                         // signal's emission and is not kept.
                         out->failure = shell::gtk::network_failure(error);
                         out->done = true;
                         // TRUE marks the failure as handled, so the engine does not go on to show
                         // an error page of its own.
                         return TRUE;
                     }),
                     &outcome);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), url.c_str());
    // Monotonic time is in microseconds, so this is 20 seconds from now, whatever happens to the
    // wall clock.
    gint64 deadline = g_get_monotonic_time() + 20 * G_USEC_PER_SEC;
    while (!outcome.done && g_get_monotonic_time() < deadline)
        g_main_context_iteration(nullptr, TRUE);
    // An empty result alone could mean an error that is not the network's or no signal at all;
    // this check tells the two apart.
    EXPECT_TRUE(outcome.done) << "no load failure for " << url;
    gtk_widget_destroy(view);
    g_object_unref(view);
    return outcome.failure;
}

TEST(LoadFailure, ARefusedConnectionIsTheNetworksAndSaysSo) {
    RefusingPort port;
    EXPECT_EQ(failure_of_loading(port.url()), NetworkFailure::Refused);
}

TEST(LoadFailure, ErrorsThatAreNotTheNetworksAreNone) {
    // GError's message is a non-const pointer, hence the casts. The literals are never freed,
    // since these errors live on the stack and are not passed to g_error_free.
    GError cancelled{WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED,
                     const_cast<char*>("cancelled")};
    GError policy{WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE,
                  const_cast<char*>("policy")};
    // Shares its domain with the two errors after it and yet counts as none, so the code has to be
    // looked at as well as the domain.
    GError io_cancelled{G_IO_ERROR, G_IO_ERROR_CANCELLED, const_cast<char*>("cancelled")};
    GError timed_out{G_IO_ERROR, G_IO_ERROR_TIMED_OUT, const_cast<char*>("timed out")};
    GError unreachable{G_IO_ERROR, G_IO_ERROR_NETWORK_UNREACHABLE,
                       const_cast<char*>("unreachable")};
    GError unresolved{G_RESOLVER_ERROR, G_RESOLVER_ERROR_NOT_FOUND, const_cast<char*>("no name")};
    EXPECT_EQ(shell::gtk::network_failure(nullptr), std::nullopt);
    EXPECT_EQ(shell::gtk::network_failure(&cancelled), std::nullopt);
    EXPECT_EQ(shell::gtk::network_failure(&policy), std::nullopt);
    EXPECT_EQ(shell::gtk::network_failure(&io_cancelled), std::nullopt);
    EXPECT_EQ(shell::gtk::network_failure(&timed_out), NetworkFailure::NoAnswer);
    EXPECT_EQ(shell::gtk::network_failure(&unreachable), NetworkFailure::Offline);
    EXPECT_EQ(shell::gtk::network_failure(&unresolved), NetworkFailure::NameNotFound);
}

}  // namespace
}  // namespace quillmark::testing
