#include "shell/notifications/notification_policy.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// What of a page's notifications reaches the desktop: texts cut to the desktop's sizes, and a
// few a second, a bounded number a minute.
namespace quillmark::testing {
namespace {

using namespace std::chrono_literals;
using shell::cut_text;
using shell::NotificationRate;

TEST(NotificationPolicy, TextsAreCutToValidUtf8AtACharactersBoundary) {
    struct Case {
        const char* name;
        std::string text;
        size_t limit;
        std::string expected;
    };
    const std::string euro = "\xE2\x82\xAC";       // three bytes
    const std::string smile = "\xF0\x9F\x98\x80";  // four bytes
    const std::vector<Case> cases = {
        {"short", "Comment from Ada", 256, "Comment from Ada"},
        {"empty", "", 256, ""},
        {"exactly the limit", std::string(8, 'a'), 8, std::string(8, 'a')},
        {"one byte over", std::string(9, 'a'), 8, std::string(8, 'a')},
        {"a three-byte character across the limit", "abcdef" + euro, 8, "abcdef"},
        {"a three-byte character that ends at the limit", "abcde" + euro + "z", 8, "abcde" + euro},
        {"a four-byte character across the limit", "abcdefg" + smile, 8, "abcdefg"},
        {"only four-byte characters", smile + smile + smile, 10, smile + smile},
        {"an invalid byte is replaced",
         "a\xFF"
         "b",
         8,
         "a\xEF\xBF\xBD"
         "b"},
        {"a replacement that would pass the limit is left out", "abcdef\xFF", 8, "abcdef"},
        {"a replacement that fits", "abcde\xFF", 8, "abcde\xEF\xBF\xBD"},
        {"a lone continuation byte at the limit", std::string(8, 'a') + "\x80", 8,
         std::string(8, 'a')},
        {"a run of continuation bytes", std::string(20, '\x80'), 8, "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"an overlong encoding",
         "\xC0\xAF"
         "x",
         16,
         "\xEF\xBF\xBD\xEF\xBF\xBD"
         "x"},
        {"an encoded surrogate",
         "\xED\xA0\x80"
         "x",
         16,
         "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"
         "x"},
        {"a limit of nothing", "abc", 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(cut_text(c.text.c_str(), c.limit), c.expected);
    }
    EXPECT_EQ(cut_text(nullptr, 8), "");
}

// A megabyte of title is read only as far as the limit: the rest of it may not even be there.
TEST(NotificationPolicy, ATextIsReadNoFurtherThanTheLimitAndOneByte) {
    // Not ended by NUL at all past the limit and its one byte more: a read past them would be
    // caught by the sanitizer build.
    std::vector<char> text(shell::kLongestNotificationTitle + 1, 'a');
    EXPECT_EQ(cut_text(text.data(), shell::kLongestNotificationTitle),
              std::string(shell::kLongestNotificationTitle, 'a'));
}

TEST(NotificationPolicy, APageShowsAFewASecondAndABoundedNumberAMinute) {
    struct Case {
        const char* name;
        std::vector<std::chrono::milliseconds> arrivals;
        std::vector<bool> admitted;
    };
    std::vector<std::chrono::milliseconds> flood;
    std::vector<bool> flood_admitted;
    for (int i = 0; i < 200; ++i) {
        flood.push_back(std::chrono::milliseconds(i));
        flood_admitted.push_back(i < 3);
    }
    // One every 400 ms: under the second's bound, and the minute's 20 reached after 7.6 s.
    std::vector<std::chrono::milliseconds> steady;
    std::vector<bool> steady_admitted;
    for (int i = 0; i < 30; ++i) {
        steady.push_back(std::chrono::milliseconds(400 * i));
        steady_admitted.push_back(i < 20);
    }
    // The same pace, over again a minute after the first one.
    steady.push_back(60'000ms);
    steady_admitted.push_back(true);
    steady.push_back(60'100ms);
    steady_admitted.push_back(false);  // the second one's minute is not over
    steady.push_back(60'400ms);
    steady_admitted.push_back(true);
    const std::vector<Case> cases = {
        {"one", {0ms}, {true}},
        {"three at once", {0ms, 0ms, 0ms}, {true, true, true}},
        {"a fourth in the same second", {0ms, 10ms, 20ms, 999ms}, {true, true, true, false}},
        {"a fourth a second after the first", {0ms, 10ms, 20ms, 1000ms}, {true, true, true, true}},
        {"dropped ones do not count",
         {0ms, 1ms, 2ms, 3ms, 4ms, 1000ms, 1001ms, 1002ms, 1003ms},
         {true, true, true, false, false, true, true, true, false}},
        {"a flood", flood, flood_admitted},
        {"steadily, past the minute's bound", steady, steady_admitted},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(c.arrivals.size(), c.admitted.size());
        NotificationRate rate;
        const auto start = NotificationRate::Clock::time_point() + 1h;
        for (size_t i = 0; i < c.arrivals.size(); ++i)
            EXPECT_EQ(rate.admit(start + c.arrivals[i]), c.admitted[i]) << "the " << i << "th";
    }
}

}  // namespace
}  // namespace quillmark::testing
