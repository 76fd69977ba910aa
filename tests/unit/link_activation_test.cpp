/*
 * Plays short scripts of activations, ends and takes against LinkActivations. As the rows show,
 * one activation at a time is remembered: take() vouches for it when the address matches exactly
 * and the time is within its lifetime, and a successful take uses it up. Times are passed in with
 * the calls, so lifetimes are tested without waiting.
 */
#include "shell/link_activation/link_activation.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// Which of the engine's navigations to a new window come of a person's activation of that link.
namespace quillmark::testing {
namespace {

using namespace std::chrono_literals;
using shell::LinkActivations;

TEST(LinkActivations, EachActivationVouchesOnceForItsOwnLinkAndOnlyForAWhile) {
    const std::string a = "https://example.com/a", b = "https://example.com/b";
    struct Step {
        // Ended uses just the address; its time in the rows merely shows the order.
        enum Kind { Activated, Ended, Take } kind;
        std::string address;
        std::chrono::milliseconds at;
        bool vouched = false;  // for Take
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
    };
    // The limit is inclusive: an address of exactly this length is vouched for, while one more
    // character is refused and still displaces the earlier activation.
    const std::string longest(LinkActivations::kLongestAddress, 'x');
    // A take for the wrong address is refused without using up the activation: after a at 0 ms, b
    // at 1 ms fails and a at 2 ms still succeeds. The lifetime includes its last millisecond, so
    // 1000 ms passes and 1001 ms does not. With the clock gone back from 10 ms to 5 ms the age is
    // -5 ms, which an upper limit alone would let through.
    const std::vector<Case> cases = {
        {"no activation", {{Step::Take, a, 0ms, false}}},
        {"the activated link, once",
         {{Step::Activated, a, 0ms}, {Step::Take, a, 5ms, true}, {Step::Take, a, 6ms, false}}},
        {"another link", {{Step::Activated, a, 0ms}, {Step::Take, b, 5ms, false}}},
        {"another link first, then the activated one",
         {{Step::Activated, a, 0ms}, {Step::Take, b, 1ms, false}, {Step::Take, a, 2ms, true}}},
        {"an address that only starts like the link's",
         {{Step::Activated, a, 0ms},
          {Step::Take, a + "/more", 1ms, false},
          {Step::Take, a.substr(0, a.size() - 1), 1ms, false}}},
        {"after the activation's turn",
         {{Step::Activated, a, 0ms}, {Step::Ended, a, 1ms}, {Step::Take, a, 2ms, false}}},
        {"the turn of another link's activation ends",
         {{Step::Activated, a, 0ms}, {Step::Ended, b, 1ms}, {Step::Take, a, 2ms, true}}},
        {"at the end of its lifetime", {{Step::Activated, a, 0ms}, {Step::Take, a, 1000ms, true}}},
        {"past its lifetime", {{Step::Activated, a, 0ms}, {Step::Take, a, 1001ms, false}}},
        {"a later activation takes the place of an earlier one",
         {{Step::Activated, a, 0ms},
          {Step::Activated, b, 1ms},
          {Step::Take, a, 2ms, false},
          {Step::Take, b, 3ms, true}}},
        {"two activations of one link, two navigations",
         {{Step::Activated, a, 0ms},
          {Step::Take, a, 1ms, true},
          {Step::Activated, a, 300ms},
          {Step::Take, a, 301ms, true},
          {Step::Take, a, 302ms, false}}},
        {"an empty address", {{Step::Activated, "", 0ms}, {Step::Take, "", 1ms, false}}},
        {"the longest address",
         {{Step::Activated, longest, 0ms}, {Step::Take, longest, 1ms, true}}},
        {"a longer one, which also voids an earlier activation",
         {{Step::Activated, a, 0ms},
          {Step::Activated, longest + "x", 1ms},
          {Step::Take, longest + "x", 2ms, false},
          {Step::Take, a, 3ms, false}}},
        {"a clock that went back", {{Step::Activated, a, 10ms}, {Step::Take, a, 5ms, false}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new object for each row, so no activation left over from one script can vouch in the
        // next.
        LinkActivations activations;
        // Offsets count from an hour past the clock's epoch, so even 0 ms differs from a
        // default-constructed time_point.
        const auto start = LinkActivations::Clock::time_point() + 1h;
        for (const Step& step : c.steps) {
            switch (step.kind) {
                case Step::Activated:
                    activations.activated(step.address, start + step.at);
                    break;
                case Step::Ended:
                    activations.ended(step.address);
                    break;
                case Step::Take:
                    // The address is cut to 40 characters so that a failure in the longest-address
                    // rows stays readable.
                    EXPECT_EQ(activations.take(step.address, start + step.at), step.vouched)
                        << step.address.substr(0, 40) << " at " << step.at.count() << " ms";
                    break;
            }
        }
    }
}

}  // namespace
}  // namespace quillmark::testing
