#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <stdexcept>

#include "app/compiled_context.hpp"
#include "shell/builder.hpp"
#include "support/fake_backend.hpp"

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
            config::Context context = app::compiled_context("https://quillmark.app/");
            auto built = shell::Builder(std::make_unique<FakeBackend>())
                             .setup(GetParam().setup)
                             .build(std::move(context));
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
    auto backend = std::make_unique<FakeBackend>();
    backend->instance_failure = reason;
    auto built = shell::Builder(std::move(backend))
                     .setup([&](shell::App&) -> std::optional<std::string> {
                         set_up = true;
                         return std::nullopt;
                     })
                     .build(app::compiled_context("https://quillmark.app/"));
    EXPECT_FALSE(built.app);
    EXPECT_EQ(built.error, reason);
    EXPECT_FALSE(set_up);

    // Running comes back with it, for the program's report, instead of ending the process.
    backend = std::make_unique<FakeBackend>();
    backend->instance_failure = reason;
    EXPECT_EQ(
        shell::Builder(std::move(backend)).run(app::compiled_context("https://quillmark.app/")),
        reason);
}

}  // namespace
}  // namespace quillmark::testing
