#include <gtest/gtest.h>

#include "product/product.hpp"
#include "support/fake_shell.hpp"

// What the menu's items do in the shell, on a backend without a toolkit: quitting, hiding, the
// About facts, the windows' own items, the windows menu's list and the desktop's activations.
namespace quillmark::testing {
namespace {

using shell::MenuAction;
using shell::RunEvent;

config::WindowDefinition window_def(std::string label, bool visible, std::string title) {
    config::WindowDefinition def = local_window(std::move(label));
    def.visible = visible;
    def.title = std::move(title);
    return def;
}

// The shipped pair: a borderless fixed splash window, shown, and the hidden main window.
std::vector<config::WindowDefinition> two_windows() {
    auto splash = window_def("splashscreen", true, "Quillmark");
    splash.resizable = false;
    splash.decorations = false;
    return {splash, window_def("main", false, "Quillmark")};
}

struct Outcome {
    std::vector<RunEvent::Kind> events;
    std::vector<bool> reopen_visible;
    int status = -1;
};

// Builds an application on a fake backend with `windows`, runs `body` once it is set up, and
// runs the loop until it ends.
Outcome run_with(std::vector<config::WindowDefinition> windows,
                 std::function<void(shell::AppHandle, FakeBackend&)> body) {
    FakeShell rig(std::move(windows));
    Outcome run;
    rig.on_run_event([&](const shell::AppHandle&, RunEvent& event) {
        run.events.push_back(event.kind);
        if (event.kind == RunEvent::Kind::Reopen)
            run.reopen_visible.push_back(event.has_visible_windows);
    });
    run.status = rig.run([&](shell::AppHandle& app) { body(app, rig.backend()); });
    return run;
}

size_t count(const std::vector<RunEvent::Kind>& events, RunEvent::Kind kind) {
    return static_cast<size_t>(std::count(events.begin(), events.end(), kind));
}

TEST(MenuActions, TheMenuIsInstalledOnceWhileBuildingBeforeAnyWindowExists) {
    size_t menus_at_setup = 0;
    Outcome run = run_with(two_windows(), [&](shell::AppHandle app, FakeBackend& fake) {
        menus_at_setup = fake.menus.size();
        ASSERT_EQ(fake.menus.size(), 1u);
        EXPECT_EQ(fake.menus[0].submenus.at(0).title, "Quillmark");
        EXPECT_EQ(fake.menus[0].submenus.at(0).items.at(0).text, "About Quillmark");
        app.exit(0);
    });
    EXPECT_EQ(menus_at_setup, 1u);
    EXPECT_EQ(run.status, 0);
}

TEST(MenuActions, WithoutANameFromTheSystemTheItemsReadAboutHideQuit) {
    FakeShell rig(std::vector<config::WindowDefinition>{});
    rig.backend().reported_name = std::nullopt;
    auto built = rig.build();
    ASSERT_TRUE(built.app);
    const auto& items = rig.backend().menus.at(0).submenus.at(0).items;
    EXPECT_EQ(items.at(0).text, "About");
    EXPECT_EQ(items.at(2).text, "Hide");
    EXPECT_EQ(items.at(4).text, "Quit");
}

TEST(MenuActions, AMenuThatCannotBeInstalledFailsTheBuild) {
    FakeShell rig;
    rig.backend().menu_failure = "no menu bar here";
    auto built = rig.build();
    EXPECT_FALSE(built.app);
    EXPECT_EQ(built.error, "failed to install the menu: no menu bar here");
}

// Quit is the system's termination: the loop ends with status 0, and no exit request is issued
// that anything could refuse; the windows are still there when it ends.
TEST(MenuActions, QuitEndsAtOnceWithStatusZeroWithoutAnExitRequest) {
    Outcome run = run_with(two_windows(), [](shell::AppHandle app, FakeBackend& fake) {
        EXPECT_EQ(app.window_labels().size(), 2u);
        fake.delegate().menu_action(MenuAction::Quit);
    });
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(count(run.events, RunEvent::Kind::ExitRequested), 0u);
    EXPECT_EQ(count(run.events, RunEvent::Kind::Exit), 1u);
}

// The window's own Quit item or shortcut (any window may report an application item) does the
// same.
TEST(MenuActions, QuitFromAWindowEndsLikeQuit) {
    Outcome run = run_with(two_windows(), [](shell::AppHandle app, FakeBackend&) {
        fake_window(app, "splashscreen").delegate->menu_action(MenuAction::Quit);
    });
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(count(run.events, RunEvent::Kind::ExitRequested), 0u);
}

TEST(MenuActions, HideMinimisesEveryShownWindowAndTheApplicationKeepsRunning) {
    Outcome run = run_with(two_windows(), [](shell::AppHandle app, FakeBackend& fake_backend) {
        app.get_window("main")->show();
        fake_backend.delegate().menu_action(MenuAction::Hide);
        EXPECT_TRUE(fake_window(app, "splashscreen").minimized);
        EXPECT_TRUE(fake_window(app, "main").minimized);
        EXPECT_EQ(app.window_labels().size(), 2u);
        app.post([app] { app.exit(7); });
    });
    EXPECT_EQ(run.status, 7) << "hiding ended the application";
    EXPECT_EQ(count(run.events, RunEvent::Kind::ExitRequested), 0u);
}

TEST(MenuActions, AboutOpensTheAboutDialogWithTheIdentitysFacts) {
    run_with(two_windows(), [](shell::AppHandle app, FakeBackend& fake_backend) {
        fake_backend.delegate().menu_action(MenuAction::About);
        fake_backend.delegate().menu_action(MenuAction::About);
        ASSERT_EQ(fake_backend.abouts.size(), 2u);
        EXPECT_EQ(fake_backend.abouts[0].name, product::kName);
        EXPECT_EQ(fake_backend.abouts[0].version, product::kVersion);
        EXPECT_FALSE(fake_backend.abouts[0].copyright);
        EXPECT_TRUE(fake_backend.abouts[0].authors.empty());
        EXPECT_EQ(fake_backend.abouts[0].icon.width, 32u);
        // No window of the program: the registry is as it was.
        EXPECT_EQ(app.window_labels().size(), 2u);
        app.exit(0);
    });
}

// "Close Window" takes the close path of close buttons and close requests: the application
// hears of it, the window goes, and the last window's going ends the application with 0.
TEST(MenuActions, CloseWindowTakesTheClosePathAndTheLastWindowEndsTheApplication) {
    bool splash_gone = false, main_left = false;
    Outcome run = run_with(two_windows(), [&](shell::AppHandle app, FakeBackend&) {
        fake_window(app, "splashscreen").delegate->menu_action(MenuAction::CloseWindow);
        splash_gone = !app.get_window("splashscreen");
        main_left = app.get_window("main").has_value();
        fake_window(app, "main").delegate->menu_action(MenuAction::CloseWindow);
    });
    EXPECT_TRUE(splash_gone);
    EXPECT_TRUE(main_left) << "closing the splash window closed the hidden main window";
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(count(run.events, RunEvent::Kind::CloseRequested), 2u);
    EXPECT_EQ(count(run.events, RunEvent::Kind::ExitRequested), 1u);
}

TEST(MenuActions, WindowItemsActOnTheirWindowAsFarAsItsDefinitionLets) {
    struct Case {
        MenuAction action;
        bool FakeWindow::*state;
        bool on_main, on_splash;  // the splash window is fixed in size
    };
    std::vector<Case> cases = {
        {MenuAction::Minimize, &FakeWindow::minimized, true, true},
        {MenuAction::ToggleMaximize, &FakeWindow::maximized, true, false},
        {MenuAction::ToggleFullScreen, &FakeWindow::fullscreen, true, false},
    };
    for (const Case& c : cases) {
        run_with(two_windows(), [&](shell::AppHandle app, FakeBackend&) {
            app.get_window("main")->show();
            for (std::string label : {"main", "splashscreen"}) {
                FakeWindow& window = fake_window(app, label);
                window.delegate->menu_action(c.action);
                EXPECT_EQ(window.*c.state, label == "main" ? c.on_main : c.on_splash)
                    << to_string(c.action) << " on " << label;
            }
            app.exit(0);
        });
    }
    // Zoom and full screen undo themselves; a window that cannot be minimised stays.
    auto windows = two_windows();
    windows[1].minimizable = false;
    run_with(windows, [](shell::AppHandle app, FakeBackend&) {
        app.get_window("main")->show();
        FakeWindow& main = fake_window(app, "main");
        main.delegate->menu_action(MenuAction::ToggleMaximize);
        main.delegate->menu_action(MenuAction::ToggleMaximize);
        EXPECT_FALSE(main.maximized);
        main.delegate->menu_action(MenuAction::ToggleFullScreen);
        EXPECT_TRUE(main.fullscreen);
        main.delegate->menu_action(MenuAction::ToggleFullScreen);
        EXPECT_FALSE(main.fullscreen);
        main.delegate->menu_action(MenuAction::Minimize);
        EXPECT_FALSE(main.minimized);
        app.exit(0);
    });
}

// The zoom items step the page's zoom along the ladder in a window whose definition lets the
// keys zoom it, and never zoom another (the splash window).
TEST(MenuActions, ZoomItemsStepTheLadderOnlyInAWindowThatMayBeZoomed) {
    auto windows = two_windows();
    windows[1].zoom_hotkeys_enabled = true;
    run_with(windows, [](shell::AppHandle app, FakeBackend&) {
        FakeWindow& main = fake_window(app, "main");
        FakeWindow& splash = fake_window(app, "splashscreen");
        struct Step {
            MenuAction action;
            double zoom;
        };
        std::vector<Step> steps = {
            {MenuAction::ZoomIn, 1.1},  {MenuAction::ZoomIn, 1.2},
            {MenuAction::ZoomOut, 1.1}, {MenuAction::ActualSize, 1.0},
            {MenuAction::ZoomOut, 0.9}, {MenuAction::ActualSize, 1.0},
        };
        for (const Step& step : steps) {
            main.delegate->menu_action(step.action);
            EXPECT_DOUBLE_EQ(main.zoom, step.zoom) << to_string(step.action);
            splash.delegate->menu_action(step.action);
            EXPECT_EQ(splash.zoom, 1.0) << to_string(step.action);
        }
        app.exit(0);
    });
}

TEST(MenuActions, EditingItemsGoToWhatHasTheFocusInTheirWindow) {
    run_with(two_windows(), [](shell::AppHandle app, FakeBackend&) {
        FakeWindow& main = fake_window(app, "main");
        for (MenuAction action : {MenuAction::Undo, MenuAction::Redo, MenuAction::Cut,
                                  MenuAction::Copy, MenuAction::Paste, MenuAction::SelectAll})
            main.delegate->menu_action(action);
        using shell::EditCommand;
        EXPECT_EQ(main.edits, (std::vector<EditCommand>{
                                  EditCommand::Undo, EditCommand::Redo, EditCommand::Cut,
                                  EditCommand::Copy, EditCommand::Paste, EditCommand::SelectAll}));
        EXPECT_TRUE(fake_window(app, "splashscreen").edits.empty());
        app.exit(0);
    });
}

// The windows menu lists the shown windows in the order they were made, and follows them as
// they are shown and closed; choosing one presents it.
TEST(MenuActions, TheWindowsMenuListsTheShownWindowsAndKeepsTheListCurrent) {
    using List = std::vector<shell::WindowListEntry>;
    auto windows = two_windows();
    windows.push_back(window_def("notes", true, "Notes & Drafts"));
    run_with(windows, [](shell::AppHandle app, FakeBackend& fake_backend) {
        EXPECT_EQ(fake_backend.window_lists.back(),
                  (List{{"splashscreen", "Quillmark"}, {"notes", "Notes && Drafts"}}));
        app.get_window("main")->show();
        EXPECT_EQ(fake_backend.window_lists.back(), (List{{"splashscreen", "Quillmark"},
                                                          {"main", "Quillmark"},
                                                          {"notes", "Notes && Drafts"}}));
        size_t updates = fake_backend.window_lists.size();
        app.get_window("main")->show();
        EXPECT_EQ(fake_backend.window_lists.size(), updates) << "an unchanged list was sent again";
        fake_window(app, "splashscreen").delegate->close_requested();
        EXPECT_EQ(fake_backend.window_lists.back(),
                  (List{{"main", "Quillmark"}, {"notes", "Notes && Drafts"}}));

        FakeWindow& main = fake_window(app, "main");
        main.minimized = true;
        fake_backend.delegate().window_chosen("main");
        EXPECT_EQ(main.presents, 1);
        EXPECT_FALSE(main.minimized);
        fake_backend.delegate().window_chosen("splashscreen");  // gone: nothing happens
        app.exit(0);
    });
}

TEST(MenuActions, AnActivationOfTheRunningApplicationReachesTheRunEventCallback) {
    Outcome run = run_with(two_windows(), [](shell::AppHandle app, FakeBackend& fake_backend) {
        fake_backend.delegate().reopened();
        fake_window(app, "splashscreen").delegate->close_requested();
        fake_backend.delegate().reopened();
        EXPECT_FALSE(fake_window(app, "main").visible)
            << "an activation showed the hidden main window";
        app.get_window("main")->show();
        fake_backend.delegate().reopened();
        app.exit(0);
    });
    EXPECT_EQ(run.reopen_visible, (std::vector<bool>{true, false, true}));
}

}  // namespace
}  // namespace quillmark::testing
