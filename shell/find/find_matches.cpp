#include "shell/find/find_matches.hpp"

namespace quillmark::shell {
namespace {

// An engine never has more steps unanswered than a person can press keys in a moment; a
// longer queue only means answers that never came, whose order is lost anyway.
constexpr size_t kMostWaiting = 256;

}  // namespace

void FindMatches::asked(Step step) {
    if (m_waiting.size() == kMostWaiting) m_waiting.pop_front();
    m_waiting.push_back(step);
}

void FindMatches::found(unsigned count) {
    if (m_waiting.empty()) return;
    Step step = m_waiting.front();
    m_waiting.pop_front();
    m_answered = true;
    // The engine counts on a new text; a step keeps the count it had (its own answer may count
    // only what it has just found).
    if (step == Step::First || m_count == 0) {
        m_count = count > kMostMatchesCounted ? kMostMatchesCounted + 1 : count;
        m_index = m_count > 0 ? 1 : 0;
        return;
    }
    if (m_count > kMostMatchesCounted) return;  // uncounted: no place to show
    if (step == Step::Next) {
        m_index = m_index % m_count + 1;
    } else {
        m_index = m_index <= 1 ? m_count : m_index - 1;
    }
}

void FindMatches::not_found() {
    if (m_waiting.empty()) return;
    m_waiting.pop_front();
    m_answered = true;
    m_index = 0;
    m_count = 0;
}

void FindMatches::reset() {
    m_waiting.clear();
    m_answered = false;
    m_index = 0;
    m_count = 0;
}

std::string FindMatches::status() const {
    if (!m_answered) return "";
    if (m_count == 0) return "Not found";
    if (m_count > kMostMatchesCounted)
        return "more than " + std::to_string(kMostMatchesCounted) + " matches";
    return std::to_string(m_index) + " of " + std::to_string(m_count);
}

}  // namespace quillmark::shell
