#include <gtest/gtest-spi.h>

#include "support/engine.hpp"

namespace quillmark::testing {
namespace {

// A test whose condition never comes fails at the deadline, whichever way it waits, and the
// application's status says so.
TEST(EngineRigSelf, RunUntilFailsAtItsDeadlineWhenTheConditionNeverComes) {
    EngineRig rig({window("main", kSplashPage)});
    ASSERT_TRUE(rig.build());
    int status = 0;
    EXPECT_NONFATAL_FAILURE(
        status = rig.run_until([] { return false; }, "a condition that never comes", 100ms),
        "timed out waiting for a condition that never comes");
    EXPECT_EQ(status, kTimedOutStatus);
}

// The steps after a wait that reached its deadline never run.
TEST(EngineRigSelf, AStepThatReachesItsDeadlineFailsAndEndsTheSteps) {
    EngineRig rig({window("main", kSplashPage)});
    ASSERT_TRUE(rig.build());
    bool later_step_ran = false;
    rig.wait_for([] { return false; }, "a condition that never comes", 100ms).then([&] {
        later_step_ran = true;
    });
    int status = 0;
    EXPECT_NONFATAL_FAILURE(status = rig.run_steps(),
                            "timed out waiting for a condition that never comes");
    EXPECT_EQ(status, kTimedOutStatus);
    EXPECT_FALSE(later_step_ran);
}

// Each step begins when the one before it has ended, in the order the test gives them.
TEST(EngineRigSelf, StepsRunInTheirOrderEachAfterTheOneBefore) {
    EngineRig rig({window("main", kSplashPage)});
    ASSERT_TRUE(rig.build());
    shell::AppHandle app = rig.app();
    std::vector<std::string> seen;
    rig.wait_for([&] { return is_visible(app, "main"); }, "the main window")
        .then([&] { seen.push_back("shown"); })
        .wait_for([&] { return seen.size() == 1; }, "the action before")
        .then([&] { seen.push_back("after the wait"); })
        .pause(50ms)
        .then([&] { seen.push_back("after the pause"); });
    EXPECT_EQ(rig.run_steps(), 0);
    EXPECT_EQ(seen, (std::vector<std::string>{"shown", "after the wait", "after the pause"}));
}

}  // namespace
}  // namespace quillmark::testing
