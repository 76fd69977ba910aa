#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace quillmark::shell {

// Whether a link the engine is about to follow into a new window was activated by a person.
// The engine's own word is not enough: it marks as a user gesture a script's click() made while
// a real key press or click is handled, and for about a second after one. What vouches for a
// launch is a trusted click, middle click or key on the link itself, reported with the link's
// resolved address from a script world the page cannot reach; each vouches for one navigation
// to that address, within the turn of its event and at most `kLifetime` after it.
class LinkActivations {
  public:
    using Clock = std::chrono::steady_clock;

    // Long enough for the engine to ask about the navigation on a slow, busy machine (it asks
    // within the event's own turn); short enough that a page cannot keep an activation for later.
    static constexpr std::chrono::milliseconds kLifetime{1000};
    // Longer addresses are never vouched for: the witness does not send them.
    static constexpr size_t kLongestAddress = 64 * 1024;

    // A person activated the link at `address`; it takes the place of an earlier activation.
    void activated(std::string_view address, Clock::time_point now);
    // The turn of the activation of `address` has ended: a navigation it did not bring is none
    // of the person's.
    void ended(std::string_view address);
    // Whether a navigation to `address` comes of a person's activation of that link, which it
    // then uses up.
    bool take(std::string_view address, Clock::time_point now);

  private:
    struct Activation {
        std::string address;
        Clock::time_point at;
    };
    std::optional<Activation> m_pending;
};

}  // namespace quillmark::shell
