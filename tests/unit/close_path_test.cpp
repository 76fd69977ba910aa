#include <gtest/gtest.h>

#include "app/compiled_context.hpp"
#include "shell/builder.hpp"
#include "support/fake_backend.hpp"

// Closing a window, on a backend without a toolkit: who hears of it, and who can keep it open.
namespace quillmark::testing {
namespace {

using json = nlohmann::json;

config::WindowDefinition local_window(std::string label) {
    config::WindowDefinition def;
    def.label = std::move(label);
    def.url = config::parse_page_address("index.html");
    return def;
}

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
    config::Context context = app::compiled_context("https://quillmark.app/");
    context.config.app.windows = {local_window("splashscreen"), local_window("main")};
    Outcome outcome;
    auto built =
        shell::Builder(std::make_unique<FakeBackend>())
            .on_run_event([&](const shell::AppHandle&, shell::RunEvent& event) {
                if (event.kind == shell::RunEvent::Kind::CloseRequested)
                    outcome.close_requests.push_back(event.label);
                if (event.kind == shell::RunEvent::Kind::ExitRequested)
                    outcome.exit_requested = true;
            })
            .setup([&](shell::App& app) -> std::optional<std::string> {
                shell::AppHandle handle = app.handle();
                auto* main = static_cast<FakeWindow*>(handle.get_window("main")->native_window());
                if (page_listens) {
                    json message = {
                        {"cmd", "plugin:event|listen"},
                        {"callback", 1},
                        {"error", 2},
                        {"__invokeKey", handle.invoke_key()},
                        {"payload",
                         {{"event", std::string(shell::kCloseRequestedEvent)}, {"handler", 3}}}};
                    main->delegate->bridge_message("quillmark://localhost/", message.dump());
                }
                if (page == Page::ListensThenNavigates) {
                    main->delegate->page_load(shell::PageLoadEvent{
                        "quillmark://localhost/other", shell::PageLoadEvent::Kind::Started});
                }
                size_t scripts_before = main->scripts.size();
                main->delegate->close_requested();
                outcome.main_open_after_close = handle.get_window("main").has_value();
                // The page heard of it only if it listens.
                EXPECT_EQ(main->scripts.size() > scripts_before, page == Page::Listens);
                handle.exit(0);
                return std::nullopt;
            })
            .build(std::move(context));
    EXPECT_TRUE(built.app) << built.error;
    if (built.app) built.app->run();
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
