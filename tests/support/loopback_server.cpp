/*
 * Answers HTTP on the loopback interface from pages and routes a test sets while it runs, and
 * separately reserves a port that refuses connections. One thread accepts connections and gives
 * each its own detached thread, which reads a request head, looks up its target and writes one
 * response before closing. The settings, the recorded heads and the hold flag are shared between
 * the test's thread and these threads under one mutex. A response copies its settings once the
 * head is in, so later changes affect only later requests.
 */
#include "support/loopback_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <stdexcept>

namespace quillmark::testing {
namespace {

// Loops because send() may take only part of the data. MSG_NOSIGNAL turns a client that has gone
// away into an error return, where SIGPIPE would end the test process; the rest is then dropped
// silently.
void send_all(int socket, const std::string& data) {
    size_t sent = 0;
    while (sent < data.size()) {
        ssize_t n = ::send(socket, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return;
        sent += static_cast<size_t>(n);
    }
}

}  // namespace

LoopbackServer::LoopbackServer(uint16_t port) {
    m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    ::setsockopt(m_listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    if (::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(m_listener, 16) != 0) {
        // Taken before close(), which may overwrite errno.
        std::string reason = std::strerror(errno);
        ::close(m_listener);
        throw std::runtime_error("cannot listen on 127.0.0.1:" + std::to_string(port) + ": " +
                                 reason);
    }
    // With port 0 the system picks the port at bind, so the real number has to be read back.
    socklen_t length = sizeof address;
    ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length);
    m_port = ntohs(address.sin_port);
    // Started last, since serve() uses the listener at once.
    m_thread = std::thread([this] { serve(); });
}

LoopbackServer::~LoopbackServer() {
    m_stopping = true;
    // Comes after m_stopping is set: taking the mutex and notifying here means no held answer can
    // miss the stop and sleep on.
    hold(false);
    // Once the accepting thread has ended the connection count can only fall, so waiting for zero
    // covers every detached thread that still uses this object.
    m_thread.join();
    while (m_connections.load() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ::close(m_listener);
}

std::string LoopbackServer::url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(m_port) + path;
}

void LoopbackServer::set_page(std::string html) {
    std::lock_guard lock(m_mutex);
    m_page = std::move(html);
}

void LoopbackServer::set_status(std::string status) {
    std::lock_guard lock(m_mutex);
    m_status = std::move(status);
}

void LoopbackServer::route(std::string target, std::string content_type, std::string body,
                           std::vector<std::string> headers) {
    std::lock_guard lock(m_mutex);
    // Targets share one map with redirects and broken routes, so the latest call for a target
    // replaces the earlier one.
    m_routes[std::move(target)] =
        Route{std::move(content_type), std::move(body), std::move(headers)};
}

void LoopbackServer::redirect(std::string target, std::string location) {
    std::lock_guard lock(m_mutex);
    m_routes[std::move(target)] =
        Route{"text/plain", "", {"Location: " + location}, "302 Found", std::string::npos};
}

void LoopbackServer::route_broken(std::string target, std::string content_type, std::string body,
                                  size_t sent, std::vector<std::string> headers) {
    std::lock_guard lock(m_mutex);
    // The empty status makes answer() use the server-wide one.
    m_routes[std::move(target)] =
        Route{std::move(content_type), std::move(body), std::move(headers), "", sent};
}

void LoopbackServer::add_header(std::string line) {
    std::lock_guard lock(m_mutex);
    m_extra_headers.push_back(std::move(line));
}

std::vector<std::string> LoopbackServer::request_heads() const {
    std::lock_guard lock(m_mutex);
    return m_request_heads;
}

void LoopbackServer::hold(bool held) {
    {
        std::lock_guard lock(m_mutex);
        m_held = held;
    }
    m_released.notify_all();
}

void LoopbackServer::serve() {
    while (!m_stopping) {
        pollfd fd{m_listener, POLLIN, 0};
        // The 50 ms limit lets the loop notice m_stopping when nobody connects.
        if (::poll(&fd, 1, 50) <= 0) continue;
        int client = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) continue;
        // Each connection gets its own thread so that a held answer does not block the next.
        ++m_connections;
        std::thread([this, client] {
            answer(client);
            ::close(client);
            --m_connections;
        }).detach();
    }
}

void LoopbackServer::answer(int client) {
    std::string request;
    char buffer[4096];
    while (request.find("\r\n\r\n") == std::string::npos) {
        pollfd fd{client, POLLIN, 0};
        // A client silent for two seconds gets no answer, and its request is neither recorded nor
        // counted.
        if (::poll(&fd, 1, 2000) <= 0) return;
        ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
        if (n <= 0) return;
        request.append(buffer, static_cast<size_t>(n));
    }
    std::string page, extra, status, content_type = "text/html; charset=utf-8";
    size_t sent = std::string::npos;
    {
        std::lock_guard lock(m_mutex);
        page = m_page;
        status = m_status;
        for (const auto& line : m_extra_headers) extra += line + "\r\n";
        m_request_heads.push_back(request.substr(0, request.find("\r\n\r\n")));
        size_t start = request.find(' ');
        size_t end = start == std::string::npos ? start : request.find(' ', start + 1);
        if (end != std::string::npos) {
            // For "GET /a HTTP/1.1" the spaces are at 3 and 6, giving "/a". The match is exact,
            // query string included.
            auto route = m_routes.find(request.substr(start + 1, end - start - 1));
            if (route != m_routes.end()) {
                page = route->second.body;
                content_type = route->second.content_type;
                if (!route->second.status.empty()) status = route->second.status;
                sent = route->second.sent;
                for (const auto& line : route->second.headers) extra += line + "\r\n";
            }
        }
    }
    ++m_requests;
    std::string head = "HTTP/1.1 " + status + "\r\nContent-Type: " + content_type +
                       "\r\nCache-Control: no-store\r\nConnection: close\r\n" + extra +
                       "Content-Length: " + std::to_string(page.size()) + "\r\n\r\n";
    // Content-Length still states the full size: with a body of 10 bytes and `sent` 4, the client
    // is promised 10, gets 4 and sees the connection close. Such an answer ignores hold().
    if (sent != std::string::npos) {
        send_all(client, head + page.substr(0, sent));
        return;
    }
    // A held page arrives partly: of 5 bytes, 2 go out with the head and 3 after the release.
    size_t first = page.size() / 2;
    send_all(client, head + page.substr(0, first));
    {
        std::unique_lock lock(m_mutex);
        m_released.wait(lock, [this] { return !m_held || m_stopping; });
    }
    send_all(client, page.substr(first));
}

// The socket is bound but never listens, so connections are refused while the port stays taken.
RefusingPort::RefusingPort() {
    m_socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (m_socket < 0 ||
        ::bind(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw std::runtime_error("cannot reserve a loopback port");
    m_port = ntohs(address.sin_port);
}

RefusingPort::~RefusingPort() {
    if (m_socket >= 0) ::close(m_socket);
}

std::string RefusingPort::url() const {
    return "http://127.0.0.1:" + std::to_string(m_port) + "/";
}

}  // namespace quillmark::testing
