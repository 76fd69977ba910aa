#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <mutex>

#include "bridge/response.hpp"

namespace quillmark::shell {

// Data that plugins queue for pages, by channel id, until a page fetches it. Thread-safe.
class ChannelQueue {
  public:
    // Gives the index of the data among everything sent to that channel.
    uint64_t push(uint32_t channel, bridge::BridgeResponse data);
    // Answers a fetch: the oldest data of the channel, or the failure a page sees when nothing
    // is queued.
    bridge::BridgeResponse fetch(uint32_t channel);

  private:
    std::mutex m_mutex;
    std::map<uint32_t, std::deque<bridge::BridgeResponse>> m_channels;
    std::map<uint32_t, uint64_t> m_sent;
};

}  // namespace quillmark::shell
