#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <stdexcept>

#include "support/fake_shell.hpp"

// How a launch fails, on a backend without a toolkit: a set-up that fails, however it fails, ends
// the process with its report, and a launch that cannot settle whether it is the running instance
// fails like the rest of the build.
namespace quillmark::testing {
namespace {

struct SetUpFailureCase {
    const char* name;
    shell::SetupHook setup;
    const char* report;  // the whole of standard error, as a pattern
};

void PrintTo(const SetUpFailureCase& failure, std::ostream* out) {
    *out << failure.name;
}

class SetUpFailure : public ::testing::TestWithParam<SetUpFailureCase> {};

TEST_P(SetUpFailure, EndsTheProcessWithTheReportAndAFailureStatus) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            FakeShell rig;
            auto built = rig.setup(GetParam().setup).build();
            if (built.app) built.app->run();
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(1), GetParam().report);
}

INSTANTIATE_TEST_SUITE_P(
    Hooks, SetUpFailure,
    ::testing::Values(SetUpFailureCase{"ReportsAnError",
                                       [](shell::App&) -> std::optional<std::string> {
                                           return "no, thanks";
                                       },
                                       "^Failed to setup app: no, thanks\n$"},
                      SetUpFailureCase{"ThrowsAnException",
                                       [](shell::App&) -> std::optional<std::string> {
                                           throw std::runtime_error("the hook threw");
                                       },
                                       "^Failed to setup app: the hook threw\n$"},
                      SetUpFailureCase{"ThrowsSomethingElse",
                                       [](shell::App&) -> std::optional<std::string> { throw 42; },
                                       "^Failed to setup app: an unknown exception\n$"}),
    [](const auto& test) { return std::string(test.param.name); });

TEST(InstanceRegistration, AFailureFailsTheBuildAndNothingIsLaunched) {
    const std::string reason = "Quillmark is already running but did not answer";
    bool set_up = false;
    FakeShell rig;
    rig.backend().instance_failure = reason;
    rig.setup([&](shell::App&) -> std::optional<std::string> {
        set_up = true;
        return std::nullopt;
    });
    auto built = rig.build();
    EXPECT_FALSE(built.app);
    EXPECT_EQ(built.error, reason);
    EXPECT_FALSE(set_up);

    // Running comes back with it, for the program's report, instead of ending the process.
    FakeShell again;
    again.backend().instance_failure = reason;
    EXPECT_EQ(again.run_as_program(), reason);
}

}  // namespace
}  // namespace quillmark::testing
