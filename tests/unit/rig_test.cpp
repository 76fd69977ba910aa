#include <gtest/gtest-spi.h>

#include "support/fake_shell.hpp"

namespace quillmark::testing {
namespace {

using namespace std::chrono_literals;

// A test whose condition never comes fails at the deadline, and the loop's status says so: a
// test asserting the status cannot pass on a timeout.
TEST(FakeShellRig, FailsAtItsDeadlineWhenTheConditionNeverComes) {
    FakeShell rig({local_window("main")});
    int status = 0;
    EXPECT_NONFATAL_FAILURE(
        status = rig.run_until([](shell::AppHandle&) { return [] { return false; }; },
                               "a condition that never comes", 50ms),
        "timed out waiting for a condition that never comes");
    EXPECT_EQ(status, FakeShell::kTimedOut);
}

TEST(FakeShellRig, EndsWithStatusZeroOnceTheConditionHolds) {
    FakeShell rig({local_window("main")});
    int turns = 0;
    EXPECT_EQ(rig.run_until([&](shell::AppHandle&) { return [&] { return ++turns == 3; }; },
                            "the third turn"),
              0);
    EXPECT_EQ(turns, 3);
}

}  // namespace
}  // namespace quillmark::testing
