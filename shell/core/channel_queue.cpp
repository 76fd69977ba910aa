/*
 * Holds responses in one first-in, first-out queue per channel, under a single lock for both maps.
 */
#include "shell/core/channel_queue.hpp"

#include <string>

namespace quillmark::shell {

uint64_t ChannelQueue::push(uint32_t channel, bridge::BridgeResponse data) {
    std::lock_guard lock(m_mutex);
    m_channels[channel].push_back(std::move(data));
    // The count outlives the queue that fetch erases when empty, so indexes run on: 0, 1, 2.
    return m_sent[channel]++;
}

bridge::BridgeResponse ChannelQueue::fetch(uint32_t id) {
    std::lock_guard lock(m_mutex);
    auto it = m_channels.find(id);
    if (it == m_channels.end() || it->second.empty())
        return bridge::BridgeResponse::fail("no data is queued for channel " + std::to_string(id));
    bridge::BridgeResponse data = std::move(it->second.front());
    it->second.pop_front();
    if (it->second.empty()) m_channels.erase(it);
    return data;
}

}  // namespace quillmark::shell
