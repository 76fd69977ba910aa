/*
 * Keeps a first-in, first-out queue of responses per channel: push appends one and numbers it, and
 * fetch hands out the oldest for the channel id named in a request header, both under m_mutex.
 */
#include "shell/channel_queue.hpp"

#include <charconv>
#include <string>

namespace quillmark::shell {

uint64_t ChannelQueue::push(uint32_t channel, bridge::BridgeResponse data) {
    std::lock_guard lock(m_mutex);
    m_channels[channel].push_back(std::move(data));
    // Returns the count from before this push, so the numbers go 0, 1, 2. The count is kept apart
    // from the queue and carries on after fetch erases a drained one.
    return m_sent[channel]++;
}

bridge::BridgeResponse ChannelQueue::fetch(const bridge::Headers& headers) {
    const std::string header(bridge::kChannelIdHeader);
    const std::string* id_text = bridge::find_header(headers, header);
    if (!id_text) return bridge::BridgeResponse::fail("missing " + header + " header");
    uint32_t id = 0;
    auto [end, ec] = std::from_chars(id_text->data(), id_text->data() + id_text->size(), id);
    // Parsing stops at the first non-digit, so "12x" gives 12 but is refused here.
    if (ec != std::errc() || end != id_text->data() + id_text->size())
        return bridge::BridgeResponse::fail("invalid " + header + " header");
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
