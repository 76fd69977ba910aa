/*
 * Checks the parts of start-up that use threads of their own: building the application context and
 * the set-up hook. The context tests hand a builder function to build_context_on_thread and look
 * at the thread from inside it, or at how the process ends when the builder fails. The hook test
 * counts this process's threads by name, before a rig is built and again while its application
 * runs.
 */
#include <pthread.h>

#include <algorithm>
#include <filesystem>

#include "app/reveal.hpp"
#include "app/run.hpp"
#include "support/engine.hpp"
#include "support/files.hpp"

namespace quillmark::testing {
namespace {

TEST(ContextThread, BuildsOnANamedThreadWithAnEightMebibyteStack) {
    size_t stack_size = 0;
    std::string name;
    bool other_thread = false;
    auto caller = pthread_self();
    // The call returns the context this lambda built, so the locals it fills by reference are set
    // by the time they are checked.
    config::Context context = app::build_context_on_thread([&] {
        pthread_attr_t attributes;
        // This fills in the attributes of a running thread, its real stack size among them, and
        // they have to be destroyed afterwards.
        pthread_getattr_np(pthread_self(), &attributes);
        pthread_attr_getstacksize(&attributes, &stack_size);
        pthread_attr_destroy(&attributes);
        char buffer[32] = {};
        pthread_getname_np(pthread_self(), buffer, sizeof buffer);
        name = buffer;
        other_thread = !pthread_equal(caller, pthread_self());
        return app::compiled_context("https://quillmark.app/");
    });
    EXPECT_EQ(stack_size, 8u * 1024 * 1024);
    // The name is 15 characters long, the most Linux keeps for a thread: 16 bytes with the
    // terminating null.
    EXPECT_EQ(name, "context-builder");
    EXPECT_TRUE(other_thread);
    EXPECT_EQ(context.config.app.windows.size(), 2u);
}

TEST(ContextThread, AFailingBuildEndsTheProcessWith101) {
    // The statement below starts a thread, so the child process runs the test binary afresh rather
    // than going on from a bare fork.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(app::build_context_on_thread(
                    []() -> config::Context { return app::compiled_context("not a url"); }),
                ::testing::ExitedWithCode(101),
                "^the generated application context failed during its creation: .*not a url\n$");
}

// The names of this process's threads, from the kernel's view of them.
std::vector<std::string> thread_names() {
    std::vector<std::string> names;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::string name = read_file(task.path().string() + "/comm");
        // The kernel ends the name with a newline, which would keep it from equalling the constant
        // it is compared with.
        if (!name.empty() && name.back() == '\n') name.pop_back();
        names.push_back(name);
    }
    return names;
}

TEST(SetUpHook, StartsTheFallbackThreadAndReportsSuccess) {
    auto fallback_threads = [] {
        auto names = thread_names();
        return std::count(names.begin(), names.end(), app::kFallbackThreadName);
    };
    // With none at the start, a later count of one can be put down to the hook.
    ASSERT_EQ(fallback_threads(), 0);
    EngineRig rig({window("splashscreen", kSplashPage), window("main", kSplashPage, false)});
    rig.setup(app::setup);
    ASSERT_TRUE(rig.build());
    shell::AppHandle app = rig.app();
    // The fallback sleeps for fifteen seconds; ending the application first must not wait for it.
    // The thread names itself as it starts; the test waits for that, not for a while.
    when([&] { return app.get_window("main").has_value() && fallback_threads() == 1; },
         [&] { app.exit(0); }, app, 5s, "the fallback thread");
    // A run that waited out the fifteen-second sleep would overstep the ten-second limit below.
    auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(rig.run(), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
}

}  // namespace
}  // namespace quillmark::testing
