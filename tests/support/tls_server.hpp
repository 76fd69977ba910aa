#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

#include "support/temporary_folder.hpp"

namespace quillmark::testing {

// An HTTPS server on 127.0.0.1 whose certificate no client should trust: self-signed, made for
// the run by openssl. A client that accepts it anyway is sent a page titled "insecure".
class SelfSignedServer {
  public:
    SelfSignedServer();  // throws std::runtime_error when it cannot start
    ~SelfSignedServer();
    SelfSignedServer(const SelfSignedServer&) = delete;
    SelfSignedServer& operator=(const SelfSignedServer&) = delete;

    std::string url() const;
    // Connections that came to a handshake, and those whose handshake succeeded.
    int handshakes() const { return m_handshakes.load(); }
    int accepted() const { return m_accepted.load(); }

  private:
    void serve();

    TemporaryFolder m_folder;
    int m_listener = -1;
    uint16_t m_port = 0;
    std::atomic<bool> m_stopping{false};
    std::atomic<int> m_handshakes{0};
    std::atomic<int> m_accepted{0};
    std::thread m_thread;
};

}  // namespace quillmark::testing
