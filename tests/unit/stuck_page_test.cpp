/*
 * Replays short histories of a page falling silent, answering, being waited for or ending, and
 * then checks when StuckPage shows its notice. Times are handed in as offsets from an invented
 * start, so the tests take no real time. Each table entry becomes a test of its own: its steps run
 * in order on a new StuckPage, and the looks that follow see the state those steps left behind.
 */
#include "shell/unresponsive/stuck_page.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

// When the window says that its page is not responding.
namespace quillmark::testing {
namespace {

using namespace std::chrono_literals;
using shell::StuckPage;

enum class Happens { Silent, Answers, Wait, Ended };

struct Step {
    // Used for Silent and Answers. wait() and ended() take no time, so for those steps it merely
    // shows where they fall in the story.
    std::chrono::milliseconds at;
    Happens what;
};

struct Case {
    const char* name;
    std::vector<Step> steps;
    // When the notice is looked at, after every step, and whether it shows then.
    std::vector<std::pair<std::chrono::milliseconds, bool>> looks;
};

class StuckPageCases : public ::testing::TestWithParam<Case> {};

TEST_P(StuckPageCases, ShowsTheNoticeOnlyForAPageSilentForTheDelay) {
    const Case& c = GetParam();
    StuckPage page;
    auto start = StuckPage::Clock::time_point() + 1h;
    for (const Step& step : c.steps) {
        switch (step.what) {
            case Happens::Silent:
                page.answering(false, start + step.at);
                break;
            case Happens::Answers:
                page.answering(true, start + step.at);
                break;
            case Happens::Wait:
                page.wait();
                break;
            case Happens::Ended:
                page.ended();
                break;
        }
    }
    // The looks come after the last step, so they can't observe a notice that a later step took
    // away.
    for (const auto& [at, shown] : c.looks)
        EXPECT_EQ(page.notice(start + at), shown) << "looked at " << at.count() << " ms";
    // The time it gives for the notice is the first at which it shows.
    if (auto due = page.notice_due()) {
        // Checks the edge to the millisecond: for a silence starting at 0ms the notice is due at
        // kDelay and must still be hidden 1ms earlier. Cases that give no due time skip this.
        EXPECT_TRUE(page.notice(*due));
        EXPECT_FALSE(page.notice(*due - 1ms));
    }
}

// The table is written in terms of this, so it follows a change of the constant. Some steps are
// fixed at 20s, however, and come after kDelay + 1s only while the delay stays below 19s.
constexpr auto kDelay = StuckPage::kDelay;

// Waiting covers the present silence and no later one: after a wait at kDelay, an answer at 20s
// and new silence at 30s, the notice returns at 30s + kDelay. An ended process clears both silence
// and wait, so the next silence counts without an answer in between.
INSTANTIATE_TEST_SUITE_P(
    Cases, StuckPageCases,
    ::testing::Values(
        Case{"never silent", {}, {{0ms, false}, {1h, false}}},
        Case{"answering is no silence", {{0ms, Happens::Answers}}, {{kDelay, false}}},
        Case{"silent for the delay",
             {{0ms, Happens::Silent}},
             {{0ms, false}, {kDelay - 1ms, false}, {kDelay, true}, {1h, true}}},
        Case{"silent, then answering again before the delay",
             {{0ms, Happens::Silent}, {kDelay - 1ms, Happens::Answers}},
             {{kDelay, false}, {1h, false}}},
        Case{"the notice goes when the page answers",
             {{0ms, Happens::Silent}, {kDelay + 2s, Happens::Answers}},
             {{kDelay + 3s, false}}},
        Case{"said again, the silence counts from the first word",
             {{0ms, Happens::Silent}, {4s, Happens::Silent}},
             {{kDelay, true}}},
        Case{"a new silence counts from its own start",
             {{0ms, Happens::Silent}, {1s, Happens::Answers}, {10s, Happens::Silent}},
             {{10s + kDelay - 1ms, false}, {10s + kDelay, true}}},
        Case{"waiting hides it through the silence",
             {{0ms, Happens::Silent}, {kDelay, Happens::Wait}},
             {{kDelay, false}, {1h, false}}},
        Case{"waiting keeps it away when the engine says it again",
             {{0ms, Happens::Silent}, {kDelay, Happens::Wait}, {kDelay + 1s, Happens::Silent}},
             {{1h, false}}},
        Case{"after waiting, answering and stopping again brings it back",
             {{0ms, Happens::Silent},
              {kDelay, Happens::Wait},
              {20s, Happens::Answers},
              {30s, Happens::Silent}},
             {{30s + kDelay - 1ms, false}, {30s + kDelay, true}}},
        Case{"waiting before any silence changes nothing",
             {{0ms, Happens::Wait}, {1s, Happens::Silent}},
             {{1s + kDelay, true}}},
        Case{"waiting while the page answers does not carry over to its next silence",
             {{0ms, Happens::Answers}, {1s, Happens::Wait}, {2s, Happens::Silent}},
             {{2s + kDelay, true}}},
        Case{"an ended process takes its silence with it",
             {{0ms, Happens::Silent}, {kDelay, Happens::Ended}},
             {{kDelay, false}, {1h, false}}},
        Case{"and the wait with it",
             {{0ms, Happens::Silent},
              {kDelay, Happens::Wait},
              {kDelay + 1s, Happens::Ended},
              {20s, Happens::Silent}},
             {{20s + kDelay, true}}}),
    [](const ::testing::TestParamInfo<Case>& param_info) {
        // GoogleTest accepts only letters, digits and underscores here, and names must be unique,
        // so two cases may not differ in punctuation alone. "silent, then" becomes "silent__then".
        std::string name;
        for (const char* c = param_info.param.name; *c; ++c)
            name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
        return name;
    });

}  // namespace
}  // namespace quillmark::testing
