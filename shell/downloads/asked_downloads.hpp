#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <string>
#include <string_view>

namespace quillmark::shell::downloads {

using Clock = std::chrono::steady_clock;

// How long after a person's click what the page does for it still counts as theirs: an export
// it makes as a blob and hands over, a link it follows. As long as a browser's transient
// activation lasts.
inline constexpr std::chrono::seconds kClickLasts{5};
// How long a download the shell itself began for a person may take to reach the engine's
// question of where it goes.
inline constexpr std::chrono::seconds kExpectationLasts{60};
// What one window remembers at most; older entries make room.
inline constexpr std::size_t kRemembered = 16;
// The longest address a click is remembered with (a page's data: link may be of any size, and
// matches by its scheme alone); a longer one is remembered as a click elsewhere.
inline constexpr std::size_t kLongestAddress = 8192;

// A person's click in a window's top document, as a script world of the shell's own saw it: a
// trusted event, never one a page script made.
struct Click {
    enum class On { Link, SubmitButton, Other };
    On on = On::Other;
    std::string document;  // the top document's address when it came
    std::string target;    // the link's or the form's address, resolved; empty for Other
};

// Which downloads of one window its person asked for. A download that follows from a person's
// click counts: on a link with that very address (a download link, or one whose response is
// saved), on a form's submit button for that address, or, for what a page makes itself (a blob:
// of the top document's origin, a data: address), any click in the top document just before;
// and what the shell began itself for them (the context menu's item). Each click and each
// expectation answers for one download only. Nothing else counts: a script's click(), a timer,
// a redirect nobody clicked, a frame.
class AskedDownloads {
  public:
    void clicked(Click click, Clock::time_point now);
    // Whether a navigation to `uri`, which the engine marks as a link click or a form's
    // submission with a user gesture, is the person's: it follows their click on that very link
    // or submit button. The click stays for the download it may turn into.
    bool follows_click(std::string_view uri, Clock::time_point now);
    // The shell begins a download of `uri` for the person.
    void expect(std::string uri, Clock::time_point now);
    // Whether the download of `uri` that the engine has begun was asked for; takes what asked.
    bool asked_for(std::string_view uri, Clock::time_point now);

  private:
    struct Entry {
        Clock::time_point at;
        Click click;
    };
    void forget_expired(Clock::time_point now);
    bool take(const std::function<bool(const Entry&)>& match);

    std::deque<Entry> m_clicks;
    std::deque<std::pair<Clock::time_point, std::string>> m_expected;
};

// The origin of an address as a browser writes it ("https://host:port"), blob: addresses by
// the origin inside them; empty for an address that has none (data:, about:, a text that is
// no address).
std::string origin_of(std::string_view uri);

}  // namespace quillmark::shell::downloads
