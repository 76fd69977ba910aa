#pragma once

#include <chrono>
#include <optional>

namespace quillmark::shell {

// When a page counts as stuck, from what the engine says of its content process: it has stopped
// answering, and has stayed silent for kDelay. The engine only says so once a message of its own
// (a key, a click, a load) has gone unanswered for 3 s, so the notice comes 8 s after the
// unanswered key: long enough for a large document's legitimate work (a long paste, a layout of
// thousands of pages) to finish without a word, short beside the 15 s a browser waits, since
// a person pressing keys at a page that takes none has already waited those 3 s.
//
// The notice goes as soon as the page answers again. A person who chose to wait is not asked
// again until the page has answered and then stopped again; a content process that ended takes
// its silence with it.
class StuckPage {
  public:
    using Clock = std::chrono::steady_clock;

    static constexpr std::chrono::milliseconds kDelay{5'000};

    // The engine's word on the content process: it answers, or it has stopped answering.
    void answering(bool answers, Clock::time_point now);
    // The person chose to wait, while the notice showed.
    void wait();
    // The content process ended (the engine's own termination included).
    void ended();

    // Whether the notice shows at `now`.
    bool notice(Clock::time_point now) const;
    // When the notice is to show if nothing changes before; nothing when it is not to show.
    std::optional<Clock::time_point> notice_due() const;

  private:
    bool m_silent = false;
    bool m_waiting = false;  // the person chose to wait through this silence
    Clock::time_point m_silent_since;
};

}  // namespace quillmark::shell
