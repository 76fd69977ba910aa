/*
 * Serves one fixed page over HTTPS from a background thread, using a key and certificate made by a
 * shell command. The constructor writes both files and opens the listening socket before it starts
 * the thread, so the port in the URL is known as soon as the object exists. The thread then
 * handles one client at a time and counts handshakes in atomics that other threads may read
 * meanwhile.
 */
#include "support/tls_server.hpp"

#include <arpa/inet.h>
#include <gio/gio.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

namespace quillmark::testing {

SelfSignedServer::SelfSignedServer() {
    std::string key = m_folder / "key.pem", certificate = m_folder / "certificate.pem";
    std::string command =
        "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1"
        " -keyout '" +
        key + "' -out '" + certificate + "' >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) throw std::runtime_error("openssl made no certificate");
    m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The port stays zero, so the kernel picks a free one at bind; getsockname then writes it back
    // into the same structure.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(m_listener, 16) != 0 ||
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw std::runtime_error("no loopback port for the HTTPS server");
    m_port = ntohs(address.sin_port);
    m_thread = std::thread([this] { serve(); });
}

SelfSignedServer::~SelfSignedServer() {
    // The thread must have ended before the listener is closed, since it polls that descriptor
    // until it sees the flag.
    m_stopping = true;
    if (m_thread.joinable()) m_thread.join();
    if (m_listener >= 0) ::close(m_listener);
}

std::string SelfSignedServer::url() const {
    return "https://127.0.0.1:" + std::to_string(m_port) + "/";
}

void SelfSignedServer::serve() {
    GError* error = nullptr;
    std::string certificate_path = m_folder / "certificate.pem", key_path = m_folder / "key.pem";
    GTlsCertificate* certificate =
        g_tls_certificate_new_from_files(certificate_path.c_str(), key_path.c_str(), &error);
    if (!certificate) {
        g_clear_error(&error);
        return;
    }
    while (!m_stopping) {
        // The 50 ms limit lets an idle loop look at the stop flag again about twenty times a
        // second.
        pollfd waiting{m_listener, POLLIN, 0};
        if (::poll(&waiting, 1, 50) <= 0) continue;
        int client = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) continue;
        // On success the GSocket owns the descriptor; on failure it is still ours to close.
        GSocket* socket = g_socket_new_from_fd(client, nullptr);
        if (!socket) {
            ::close(client);
            continue;
        }
        // A silent client makes a blocking read or write fail after five seconds instead of
        // holding up the only thread.
        g_socket_set_timeout(socket, 5);
        GSocketConnection* connection = g_socket_connection_factory_create_connection(socket);
        GIOStream* tls = g_tls_server_connection_new(G_IO_STREAM(connection), certificate, nullptr);
        if (tls) {
            // Counted before the outcome is known: a client that refuses the certificate during
            // the handshake leaves 1 here and 0 in m_accepted.
            ++m_handshakes;
            if (g_tls_connection_handshake(G_TLS_CONNECTION(tls), nullptr, nullptr)) {
                ++m_accepted;
                const char page[] =
                    "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nConnection: close\r\n\r\n"
                    "<!doctype html><title>insecure</title>";
                g_output_stream_write_all(g_io_stream_get_output_stream(tls), page, sizeof page - 1,
                                          nullptr, nullptr, nullptr);
            }
            g_io_stream_close(tls, nullptr, nullptr);
            g_object_unref(tls);
        }
        g_object_unref(connection);
        g_object_unref(socket);
    }
    g_object_unref(certificate);
}

}  // namespace quillmark::testing
