#include <gtest/gtest.h>

#include "support/fake_shell.hpp"

// Closing a window, on a backend without a toolkit: who hears of it, and who can keep it open.
namespace quillmark::testing {
namespace {

struct Outcome {
    std::vector<std::string> close_requests;  // labels, as the run-event callback saw them
    bool main_open_after_close = false;
    bool exit_requested = false;
};

enum class Page {
    Plain,
    Listens,               // listens for close requests
    ListensThenNavigates,  // listened, then went to another document
};

// Asks "main" to close once, after its page has listened for close requests or not.
Outcome close_main(Page page) {
    bool page_listens = page != Page::Plain;
    FakeShell rig({local_window("splashscreen"), local_window("main")});
    Outcome outcome;
    rig.on_run_event([&](const shell::AppHandle&, shell::RunEvent& event) {
        if (event.kind == shell::RunEvent::Kind::CloseRequested)
            outcome.close_requests.push_back(event.label);
        if (event.kind == shell::RunEvent::Kind::ExitRequested) outcome.exit_requested = true;
    });
    rig.run([&](shell::AppHandle& handle) {
        FakeWindow* main = &fake_window(handle, "main");
        if (page_listens) listen(*main, handle.invoke_key(), shell::kCloseRequestedEvent);
        if (page == Page::ListensThenNavigates) {
            main->delegate->page_load(shell::PageLoadEvent{"quillmark://localhost/other",
                                                           shell::PageLoadEvent::Kind::Started});
        }
        size_t scripts_before = main->scripts.size();
        main->delegate->close_requested();
        outcome.main_open_after_close = handle.get_window("main").has_value();
        // The page heard of it only if it listens.
        EXPECT_EQ(main->scripts.size() > scripts_before, page == Page::Listens);
        handle.exit(0);
    });
    return outcome;
}

TEST(ClosePath, TheApplicationHearsOfEveryCloseAndOnlyAListeningPageKeepsItsWindow) {
    Outcome plain = close_main(Page::Plain);
    EXPECT_EQ(plain.close_requests, std::vector<std::string>{"main"});
    EXPECT_FALSE(plain.main_open_after_close);
    EXPECT_FALSE(plain.exit_requested) << "the splash window still exists";

    Outcome vetoed = close_main(Page::Listens);
    EXPECT_EQ(vetoed.close_requests, std::vector<std::string>{"main"});
    EXPECT_TRUE(vetoed.main_open_after_close);

    // The listening document is gone: its listener with it, and the window closes.
    Outcome navigated = close_main(Page::ListensThenNavigates);
    EXPECT_EQ(navigated.close_requests, std::vector<std::string>{"main"});
    EXPECT_FALSE(navigated.main_open_after_close);
}

}  // namespace
}  // namespace quillmark::testing
