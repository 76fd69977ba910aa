/*
 * Passes what the native side reports about a window or the application on to the part of AppCore
 * that deals with it: the core itself, its offline handling, its bridge router or its plugins.
 * Window events mostly go through one helper that turns both weak references into strong ones for
 * the length of the call. When either object is gone, events without a result are dropped, and
 * questions get a default answer prepared before the attempt. The two factory functions at the end
 * are the only way in from outside, as both classes are local to this file.
 */
#include "shell/core/shell_delegates.hpp"

#include "base/url.hpp"
#include "shell/core/app_core.hpp"
#include "shell/core/reload_backoff.hpp"

namespace quillmark::shell {
namespace {

// What a window's platform events do in the shell. It holds the application and the window
// weakly: the native window that owns it may report a last event while either is going.
class ShellWindowDelegate final : public WindowDelegate {
  public:
    ShellWindowDelegate(std::weak_ptr<AppCore> core, std::weak_ptr<WindowEntry> entry)
        : m_core(std::move(core)), m_entry(std::move(entry)) {}

    void close_requested() override {
        if_both_alive([](AppCore& core, const std::shared_ptr<WindowEntry>& entry) {
            core.close_window(entry);
        });
    }

    void page_load(const PageLoadEvent& event) override {
        if_both_alive([&](AppCore& core, const std::shared_ptr<WindowEntry>& entry) {
            core.page_loaded(entry, event);
        });
    }

    void page_unreachable(const std::string& url, NetworkFailure failure) override {
        if_both_alive([&](AppCore& core, const std::shared_ptr<WindowEntry>& entry) {
            core.offline().page_unreachable(entry, url, failure);
        });
    }

    void brought_to_front() override {
        if_both_alive([](AppCore& core, const std::shared_ptr<WindowEntry>& entry) {
            core.offline().brought_to_front(entry);
        });
    }

    BridgeAdmission admit_bridge_request(const bridge::HttpRequest& head) override {
        // The answer is prepared as a failure and replaced only if the router is reached, so a
        // request that arrives during teardown is still answered instead of being left open.
        BridgeAdmission admission{BridgeAdmission::Kind::Answer,
                                  bridge::failure_response("failed to acquire webview reference")};
        if_both_alive([&](AppCore& core, const std::shared_ptr<WindowEntry>& entry) {
            admission = core.router().admit(*entry, head);
        });
        return admission;
    }

    void bridge_request(bridge::PostHead head, std::string body, SchemeResponder respond) override {
        // The lambda captures by reference, so the moves happen only when it runs. If it does not,
        // `respond` still holds its callable and can be used below.
        bool routed = if_both_alive([&](AppCore& core, const std::shared_ptr<WindowEntry>& entry) {
            core.router().route_post(entry, std::move(head), std::move(body), std::move(respond));
        });
        // Reached only when the application or the window is gone; otherwise the responder has
        // been moved to the router and must not be touched here.
        if (!routed) respond(bridge::failure_response("failed to acquire webview reference"));
    }

    void bridge_message(const std::string& page_url, ChannelText text) override {
        if_both_alive([&](AppCore& core, const std::shared_ptr<WindowEntry>& entry) {
            core.router().route_message(entry, page_url, std::move(text));
        });
    }

    // Web views have no navigation rule of their own; the plugins' rules decide. What cannot be
    // judged (a target that is no URL, a web view that is no longer registered) goes ahead.
    bool navigation_allowed(const std::string& url) override {
        auto target = parse_absolute_url(url);
        if (!target) return true;
        bool allowed = true;
        if_both_alive([&](AppCore& core, const std::shared_ptr<WindowEntry>& entry) {
            // Compares the entry itself, not just the label: a later window may have been
            // registered under the same label, and its rules must not be applied to this one.
            if (core.windows().find(entry->label) != entry) return;
            allowed = core.plugins().allows_navigation(entry->label, *target);
        });
        return allowed;
    }

    // Offers the click to the plugins and gives whether one took it. False also covers a target
    // that is no absolute URL and an application or window that is gone.
    bool link_click(const std::string& url, const std::string& page_url) override {
        auto target = parse_absolute_url(url);
        if (!target) return false;
        bool taken = false;
        if_both_alive([&](AppCore& core, const std::shared_ptr<WindowEntry>& entry) {
            auto page = parse_absolute_url(page_url);
            const bridge::Access& access = core.router().access();
            // The command check refers to `page` and `entry` on this stack, so it is valid only
            // until take_link_click returns. A page address that does not parse makes it refuse
            // every command.
            LinkClick click{entry->label, url, *target,
                            [&access, &page, &entry](std::string_view command) {
                                return page &&
                                       access.admits(command, entry->label, entry->label, *page);
                            },
                            core.handle()};
            taken = core.plugins().take_link_click(click);
        });
        return taken;
    }

    void drag(DragEvent event) override {
        if_both_alive([&](AppCore& core, const std::shared_ptr<WindowEntry>& entry) {
            core.report_drag(entry, std::move(event));
        });
    }

    void content_process_terminated() override {
        auto core = m_core.lock();
        if (!core) return;
        // The weak reference is passed on unlocked, so this method does not keep the window alive
        // for the delay. The backoff advances only while the application exists.
        core->reload_after(m_entry, m_reload_backoff.next(core->now()));
    }

    void menu_action(MenuAction action) override {
        if_both_alive([&](AppCore& core, const std::shared_ptr<WindowEntry>& entry) {
            core.window_menu_action(entry, action);
        });
    }

  private:
    // Runs `action` when both the application and the window are still there.
    template <typename Action>
    bool if_both_alive(Action&& action) {
        // Both strong references last until the action returns, so an action that closes its own
        // window, as in close_requested, does not lose the entry halfway. The result tells whether
        // the action ran, not whether it succeeded.
        auto core = m_core.lock();
        auto entry = m_entry.lock();
        if (!core || !entry) return false;
        action(*core, entry);
        return true;
    }

    std::weak_ptr<AppCore> m_core;
    std::weak_ptr<WindowEntry> m_entry;
    // Kept in the delegate, so the terminations of one window's page do not lengthen the wait of
    // another's.
    ReloadBackoff m_reload_backoff;
};

// What the menu's application items and the desktop's activations do in the shell.
class ShellApplicationDelegate final : public ApplicationDelegate {
  public:
    explicit ShellApplicationDelegate(std::weak_ptr<AppCore> core) : m_core(std::move(core)) {}

    void menu_action(MenuAction action) override {
        if (auto core = m_core.lock()) core->menu_action(action);
    }

    void window_chosen(const std::string& label) override {
        auto core = m_core.lock();
        if (!core) return;
        // The label may name a window that has closed since the choice was offered; the lookup
        // then gives null and nothing is presented.
        if (auto entry = core->windows().find(label)) core->present_window(entry);
    }

    void reopened() override {
        if (auto core = m_core.lock()) core->reopen();
    }

  private:
    std::weak_ptr<AppCore> m_core;
};

}  // namespace

std::unique_ptr<WindowDelegate> make_window_delegate(std::weak_ptr<AppCore> core,
                                                     std::weak_ptr<WindowEntry> entry) {
    return std::make_unique<ShellWindowDelegate>(std::move(core), std::move(entry));
}

std::unique_ptr<ApplicationDelegate> make_application_delegate(std::weak_ptr<AppCore> core) {
    return std::make_unique<ShellApplicationDelegate>(std::move(core));
}

}  // namespace quillmark::shell
