/*
 * Gives downloads a writing slot or a place in a first-come line, and passes each freed slot to
 * the id that has waited longest.
 */
#include "shell/downloads/transfer_queue.hpp"

#include <algorithm>

namespace quillmark::shell::downloads {

TransferQueue::Admission TransferQueue::admit(uint64_t id) {
    if (m_active.size() < kActive && m_waiting.empty()) {
        m_active.insert(id);
        return Admission::Now;
    }
    if (m_waiting.size() >= kWaiting) return Admission::Refused;
    m_waiting.push_back(id);
    return Admission::Waits;
}

std::optional<uint64_t> TransferQueue::done(uint64_t id) {
    if (auto waiting = std::find(m_waiting.begin(), m_waiting.end(), id);
        waiting != m_waiting.end()) {
        m_waiting.erase(waiting);
        return std::nullopt;
    }
    // An id held nowhere, such as a refused one, frees no slot, so no waiting download may start
    // for it.
    if (m_active.erase(id) == 0 || m_waiting.empty()) return std::nullopt;
    uint64_t next = m_waiting.front();
    m_waiting.pop_front();
    m_active.insert(next);
    return next;
}

}  // namespace quillmark::shell::downloads
