#include "shell/link_activation/link_activation.hpp"

namespace quillmark::shell {

void LinkActivations::activated(std::string_view address, Clock::time_point now) {
    if (address.empty() || address.size() > kLongestAddress) {
        m_pending.reset();
        return;
    }
    m_pending = Activation{std::string(address), now};
}

void LinkActivations::ended(std::string_view address) {
    if (m_pending && m_pending->address == address) m_pending.reset();
}

bool LinkActivations::take(std::string_view address, Clock::time_point now) {
    if (!m_pending || m_pending->address != address) return false;
    const bool fresh = now >= m_pending->at && now - m_pending->at <= kLifetime;
    // Used up once asked for: a second navigation of the same activation is none of the
    // person's. One to another address leaves it be, for the link the person did activate.
    m_pending.reset();
    return fresh;
}

}  // namespace quillmark::shell
