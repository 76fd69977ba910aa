#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace quillmark::testing {

// A small HTTP server on 127.0.0.1 that answers every request with one HTML page. While held,
// it sends the headers and the first part of the body, then waits until released, so that a
// web view commits the navigation but does not finish loading.
class LoopbackServer {
  public:
    // Port 0 picks a free port. Throws std::runtime_error when the port cannot be bound.
    explicit LoopbackServer(uint16_t port = 0);
    ~LoopbackServer();

    uint16_t port() const { return m_port; }
    std::string url(const std::string& path = "/") const;

    void set_page(std::string html);
    // The status line's code and reason for every answer: "503 Service Unavailable".
    void set_status(std::string status);
    // Answers requests for `target` (the request line's path and query) with this instead of
    // the page; `headers` are "Name: value" lines without the line ends.
    void route(std::string target, std::string content_type, std::string body,
               std::vector<std::string> headers = {});
    // Answers requests for `target` with a redirect to `location`.
    void redirect(std::string target, std::string location);
    // Like route(), but the connection ends after `sent` bytes of the body, which the answer
    // declares whole: a transfer that fails midway.
    void route_broken(std::string target, std::string content_type, std::string body, size_t sent,
                      std::vector<std::string> headers = {});
    // Sent with every answer, "Name: value" lines without the line ends.
    void add_header(std::string line);
    // The request heads received so far.
    std::vector<std::string> request_heads() const;
    void hold(bool held);
    int requests() const { return m_requests.load(); }

  private:
    void serve();
    void answer(int client);

    int m_listener = -1;
    uint16_t m_port = 0;
    std::atomic<bool> m_stopping{false};
    std::atomic<int> m_requests{0};
    std::atomic<int> m_connections{0};
    mutable std::mutex m_mutex;
    std::vector<std::string> m_extra_headers;
    std::string m_status = "200 OK";
    struct Route {
        std::string content_type, body;
        std::vector<std::string> headers;
        std::string status;  // the server's own when empty
        size_t sent = std::string::npos;
    };
    std::map<std::string, Route> m_routes;
    std::vector<std::string> m_request_heads;
    std::condition_variable m_released;
    // Long enough that the part sent before a hold lets the engine commit the navigation.
    std::string m_page = "<!doctype html><title>hosted</title><p>hosted page</p><!--" +
                         std::string(8192, '.') + "-->";
    bool m_held = false;
    std::thread m_thread;
};

// A loopback port that refuses every connection: bound, never listening, and so never handed
// to anyone else while the test holds it.
class RefusingPort {
  public:
    RefusingPort();
    ~RefusingPort();
    RefusingPort(const RefusingPort&) = delete;
    RefusingPort& operator=(const RefusingPort&) = delete;
    std::string url() const;
    uint16_t port() const { return m_port; }

  private:
    int m_socket = -1;
    uint16_t m_port = 0;
};

}  // namespace quillmark::testing
