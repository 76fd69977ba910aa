#include "shell/find/find_matches.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// Where the find bar stands among the page's matches, from the steps it asked of the engine and
// the engine's answers in their order.
namespace quillmark::shell {
namespace {

using Step = FindMatches::Step;

// One thing that happens: a step asked, an answer (found with a count, or not found), a reset.
struct Event {
    enum Kind { Ask, Found, NotFound, Reset } kind;
    Step step = Step::First;
    unsigned count = 0;
};

Event ask(Step step) {
    return {Event::Ask, step, 0};
}
Event found(unsigned count) {
    return {Event::Found, Step::First, count};
}
Event not_found() {
    return {Event::NotFound, Step::First, 0};
}
Event reset() {
    return {Event::Reset, Step::First, 0};
}

struct Case {
    const char* name;
    std::vector<Event> events;
    std::string status;
};

class FindMatchesCase : public ::testing::TestWithParam<Case> {};

TEST_P(FindMatchesCase, SaysWhereTheBarStands) {
    FindMatches matches;
    for (const Event& event : GetParam().events) {
        switch (event.kind) {
            case Event::Ask:
                matches.asked(event.step);
                break;
            case Event::Found:
                matches.found(event.count);
                break;
            case Event::NotFound:
                matches.not_found();
                break;
            case Event::Reset:
                matches.reset();
                break;
        }
    }
    EXPECT_EQ(matches.status(), GetParam().status);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FindMatchesCase,
    ::testing::Values(
        Case{"NothingAskedSaysNothing", {}, ""},
        Case{"AskedButNotYetAnswered", {ask(Step::First)}, ""},
        Case{"ANewTextStandsOnItsFirstMatch", {ask(Step::First), found(12)}, "1 of 12"},
        Case{"NextAndPreviousMove",
             {ask(Step::First), found(12), ask(Step::Next), found(1), ask(Step::Next), found(1),
              ask(Step::Previous), found(1)},
             "2 of 12"},
        // A step's own answer may count only what it has just found: the count stays.
        Case{"AStepKeepsTheCountOfTheSearch",
             {ask(Step::First), found(3), ask(Step::Next), found(1)},
             "2 of 3"},
        Case{"NextWrapsAroundToTheFirst",
             {ask(Step::First), found(2), ask(Step::Next), found(2), ask(Step::Next), found(2)},
             "1 of 2"},
        Case{"PreviousWrapsAroundToTheLast",
             {ask(Step::First), found(3), ask(Step::Previous), found(3)},
             "3 of 3"},
        Case{"ASingleMatchStaysTheOne",
             {ask(Step::First), found(1), ask(Step::Next), found(1), ask(Step::Previous), found(1)},
             "1 of 1"},
        Case{"NotFound", {ask(Step::First), not_found()}, "Not found"},
        Case{"FoundAgainAfterNotFound",
             {ask(Step::First), not_found(), ask(Step::First), found(4)},
             "1 of 4"},
        // Answers come in the order of the steps: typing a second letter before the first
        // letter's answer ends on the second's.
        Case{"AnswersInTheOrderOfTheSteps",
             {ask(Step::First), ask(Step::First), found(9), found(2)},
             "1 of 2"},
        Case{"StepsAskedTogetherAllCount",
             {ask(Step::First), found(5), ask(Step::Next), ask(Step::Next), ask(Step::Next),
              found(5), found(5), found(5)},
             "4 of 5"},
        // The engine stopped counting: no place among them can be told.
        Case{"MoreThanTheEngineCounts",
             {ask(Step::First), found(kMostMatchesCounted + 1), ask(Step::Next), found(1)},
             "more than 1000 matches"},
        Case{"AsManyAsTheEngineCounts",
             {ask(Step::First), found(kMostMatchesCounted), ask(Step::Previous), found(1)},
             "1000 of 1000"},
        Case{"TheEnginesUncountedMark",
             {ask(Step::First), found(0xffffffffu)},
             "more than 1000 matches"},
        // A new page: what was found is gone, and a late answer of the old page changes nothing.
        Case{"AResetForgetsTheMatches", {ask(Step::First), found(3), reset()}, ""},
        Case{"AnAnswerAfterAResetChangesNothing",
             {ask(Step::First), reset(), found(3), not_found()},
             ""},
        Case{"AnAnswerToNothingAskedChangesNothing",
             {ask(Step::First), found(3), found(7), not_found()},
             "1 of 3"}),
    [](const ::testing::TestParamInfo<Case>& param_info) {
        return std::string(param_info.param.name);
    });

// However many answers never come, the steps waited for stay bounded and the latest still count.
TEST(FindMatches, StepsThatAreNeverAnsweredStayBounded) {
    FindMatches matches;
    for (int i = 0; i < 100000; ++i) matches.asked(Step::Next);
    matches.reset();
    matches.asked(Step::First);
    matches.found(2);
    EXPECT_EQ(matches.status(), "1 of 2");
}

}  // namespace
}  // namespace quillmark::shell
