#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bridge/request.hpp"
#include "bridge/response.hpp"
#include "config/icon.hpp"
#include "config/window_definition.hpp"
#include "shell/core/drag.hpp"
#include "shell/core/menu.hpp"
#include "shell/events.hpp"

namespace quillmark::pages {
class PageStore;
}

// The seam between the portable shell and a platform's toolkit and web-view engine. Everything
// here is called on the UI thread, except Backend::post_to_loop and the platform services.
namespace quillmark::shell {

using SchemeResponder = std::function<void(bridge::SchemeResponse)>;

// A text of a page's message channel as the platform hands it over: its start at once, and the
// whole of it only when asked, since turning a page's large text into ours takes the UI thread
// a fifth of a second for every 60 MB. What the start of a message decides needs no more.
struct ChannelText {
    // A text that is all there at once.
    ChannelText(std::string text) : start(std::move(text)) {}
    ChannelText(const char* text) : start(text) {}
    ChannelText(std::string text_start, std::function<std::string()> take_whole)
        : start(std::move(text_start)), whole(std::move(take_whole)) {}

    std::string start;
    // Gives the whole text, `start` included; empty when `start` is the whole text.
    std::function<std::string()> whole;
};

// What the shell decides about a request to the bridge scheme before its body is read.
struct BridgeAdmission {
    enum class Kind {
        ReadBody,  // read the body (at most bridge::kMaxPostBody bytes), then hand it over with
                   // `head`
        Answer,    // finish the request with `answer`, body unread
        Drop,      // finish the request at once as a failed load: the page gets no answer
    };
    Kind kind = Kind::ReadBody;
    bridge::SchemeResponse answer;
    // For ReadBody: the request line and headers as read and checked, carried to the body.
    std::optional<bridge::PostHead> head;
};

// What happens in one window and its web view, as the platform reports it. Each window has its
// own delegate, owned by the native window; it may outlive the shell's interest in the window
// and then does nothing.
class WindowDelegate {
  public:
    virtual ~WindowDelegate() = default;

    // The user or the system asked the window to close (its close button, say).
    virtual void close_requested() = 0;
    virtual void page_load(const PageLoadEvent& event) = 0;
    // A load of the top frame's page at `url` failed for a reason of the network. The web view
    // keeps what it held unless told to show something else, before this returns.
    virtual void page_unreachable(const std::string& url, NetworkFailure failure) = 0;
    // The window became the active one: the user brought it to the front, say.
    virtual void brought_to_front() = 0;
    // A request to the bridge scheme ("ipc"): first its request line and headers, then, when
    // admitted, the head that admission read with the body. `respond` may be called later, from
    // the UI thread, at most once; the platform finishes a request that is never answered when
    // its web view goes.
    virtual BridgeAdmission admit_bridge_request(const bridge::HttpRequest& head) = 0;
    virtual void bridge_request(bridge::PostHead head, std::string body,
                                SchemeResponder respond) = 0;
    // A text from the page's message channel, with the URL of the document that sent it, as
    // the channel's relay in that document gave it: not what the web view shows by the time
    // the text arrives.
    virtual void bridge_message(const std::string& page_url, ChannelText text) = 0;
    // May the page, or one of its frames, go to `url`? Asked for every navigation, answered at
    // once. Downloads are the platform's own: it saves those a person asked for and cancels
    // the others, without asking here.
    virtual bool navigation_allowed(const std::string& url) = 0;
    // A person activated the link at `url`, which asks for a new window (see LinkClick), in the
    // page at `page_url`; asked once for each activation, never for a script's click. True when
    // it was taken: the platform then leaves the page where it is.
    virtual bool link_click(const std::string& url, const std::string& page_url) = 0;
    // Something was dragged onto the web view, moved over it, dropped on it or taken away. The
    // platform has already taken the drag from the engine; this only reports it.
    virtual void drag(DragEvent event) = 0;
    // The web view's content process has ended, and its page with it.
    virtual void content_process_terminated() = 0;
    // A menu item, or its shortcut, chosen while this was the focused window, for an action
    // that acts on the window (acts_on_window).
    virtual void menu_action(MenuAction action) = 0;
};

// What happens to the application as a whole, as the platform reports it.
class ApplicationDelegate {
  public:
    virtual ~ApplicationDelegate() = default;

    // A menu item, or its shortcut, for an action on the application (About, Hide, Quit).
    virtual void menu_action(MenuAction action) = 0;
    // An entry of the windows menu's list was chosen.
    virtual void window_chosen(const std::string& label) = 0;
    // The desktop activated the running application again: another launch of it, say.
    virtual void reopened() = 0;
};

struct WindowInfo {
    std::string title;
    bool visible = false, focused = false, decorated = false, resizable = false;
    bool maximized = false, minimized = false, fullscreen = false;
    bool maximizable = false, minimizable = false, closable = false, always_on_top = false;
    int inner_width = 0, inner_height = 0, outer_width = 0, outer_height = 0;
    // The inner size it had when last neither maximised nor full screen (its size to come back
    // to), or the size it was made with.
    int restored_width = 0, restored_height = 0;
    double zoom = 1.0;             // the page's zoom level: 1 is 100 %
    int x = 0, y = 0;              // outer position on the screen
    int inner_x = 0, inner_y = 0;  // position of the content area on the screen
    double scale_factor = 1.0;
    bool dark = false;
    std::string url;
};

class NativeWindow {
  public:
    virtual ~NativeWindow() = default;

    // Makes the window visible, brings it to the front and gives it the keyboard focus.
    virtual void show() = 0;
    // Brings the window to the front as the focused window and activates the application.
    virtual void focus() = 0;
    virtual bool is_visible() const = 0;
    virtual bool is_minimized() const = 0;
    // Brings a shown window to the front with the keyboard focus, restoring it when it is
    // minimised; does nothing for a hidden window.
    virtual void present() = 0;
    virtual void minimize() = 0;
    // Maximises the window, or restores it when it is maximised.
    virtual void toggle_maximized() = 0;
    // Puts the window in full screen, or takes it out.
    virtual void toggle_fullscreen() = 0;
    // Sets the zoom level of the web view's page (1 is 100 %); it stays across its navigations.
    virtual void set_zoom(double level) = 0;
    // Runs an editing command on what has the keyboard focus: the page element in the web view.
    virtual void edit(EditCommand command) = 0;
    // Destroys the window and its web view; the object is dropped right after.
    virtual void destroy() = 0;

    virtual void evaluate_script(const std::string& script) = 0;
    // Loads the web view's current page again.
    virtual void reload() = 0;
    // Whether the web view is loading a page.
    virtual bool is_loading() const = 0;
    // Shows `html` as the content of `url`, a page that could not be reached, as a browser
    // shows its error pages: the web view's address stays `url`, so that reloading tries it
    // again. Its load is no page load: it is reported neither started nor finished.
    virtual void show_unreachable_page(const std::string& html, const std::string& url) = 0;
    // What assistive technologies (a screen reader) call the window, in place of its title.
    virtual void set_accessible_name(const std::string& name) = 0;
    virtual WindowInfo info() const = 0;

    virtual void* native_window() const = 0;
    virtual void* native_web_view() const = 0;
};

struct WindowRequest {
    const config::WindowDefinition& definition;
    std::string start_url;
    // Injected into the top frame at document start, in this order.
    std::vector<std::string> scripts;
    NativeWindow* parent = nullptr;
    std::unique_ptr<WindowDelegate> delegate;
    // The message channel's relay (bridge::channel_relay_script), which holds the invoke key:
    // injected at document start into the top frame, in a script world apart from the page's.
    std::string channel_relay;
};

// What the desktop offers beyond windows. Thread-safe; calls may block, so plugins make them
// from a worker thread. Each gives the failure's text, or nothing on success.
//
// Every text given here reaches a launched program as one argument of its own, never through a
// shell. A launched program runs in a session of its own with its standard streams on the null
// device, and is not waited for.
class PlatformServices {
  public:
    virtual ~PlatformServices() = default;

    // Opens `uri` with the desktop's default handler for its scheme (for a file URI, the
    // default application for the file's content type), or, when `application` is given, with
    // the installed application of that name: its desktop-file id, or the name it shows.
    virtual std::optional<std::string> open_uri(const std::string& uri,
                                                const std::optional<std::string>& application) = 0;
    // Opens the file or folder at the absolute `path` with the default application for its
    // content type, or with the named application.
    virtual std::optional<std::string> open_path(const std::string& path,
                                                 const std::optional<std::string>& application) = 0;
    // Shows the items at these absolute paths selected in the desktop's file manager, all in one
    // request. Where no file manager answers, opens the folder of the first item instead.
    virtual std::optional<std::string> reveal_items(const std::vector<std::string>& paths) = 0;
};

// What a backend takes from the application's context, and all it takes: the caller picks it out.
struct BackendSettings {
    // The application's identifier: its name on the desktop and the session bus, its windows'
    // class, and the name of the folders that keep the web views' data.
    std::string identifier;
    // The application's name for people, which the system reports for it.
    std::string product_name;
    // The local scheme's pages; the store outlives the backend.
    const pages::PageStore* page_store = nullptr;
    // The icon of every window; its pixels outlive the backend.
    config::RgbaImage default_window_icon;
    // The origins of the applications the windows were made to show (shell::application_origins):
    // what the page permission table allows their pages.
    std::vector<std::string> application_origins;
};

class Backend {
  public:
    virtual ~Backend() = default;

    // Connects to the display and prepares the toolkit; gives the reason when it cannot.
    virtual std::optional<std::string> initialize(const BackendSettings& settings) = 0;
    // Gives nothing when the system refuses to create the window.
    virtual std::unique_ptr<NativeWindow> create_window(WindowRequest request) = 0;
    // Settles whether this launch is the application's one instance on the desktop or only
    // activates the running one (run() then ends once it has); gives the reason when that
    // cannot be settled. The last step of building the application, before run().
    virtual std::optional<std::string> register_instance() = 0;
    // Runs the event loop on the calling thread until quit(); `launched` runs once, inside the
    // loop, when the application has finished launching. Gives the platform's exit status: not
    // 0 when the loop could not run as asked.
    virtual int run(std::function<void()> launched) = 0;
    virtual void quit() = 0;
    // Thread-safe: schedules `task` on the UI thread's loop, never running it inside the call.
    virtual void post_to_loop(std::function<void()> task) = 0;
    // UI thread: runs `task` on the loop once `delay` has passed.
    virtual void post_to_loop_after(std::chrono::milliseconds delay,
                                    std::function<void()> task) = 0;
    // UI thread: the time that post_to_loop_after's delays pass in.
    virtual std::chrono::steady_clock::time_point now() const {
        return std::chrono::steady_clock::now();
    }
    // Shared, so that a plugin's worker thread may keep using it while the application ends.
    virtual std::shared_ptr<PlatformServices> services() = 0;
    // UI thread: calls `reachable` on the loop whenever the system reports that the network
    // became available or that connectivity became full; replaces an earlier watch.
    virtual void watch_network(std::function<void()> reachable) = 0;

    // The name the system reports for the running application, as it reports it; nothing when
    // it reports none.
    virtual std::optional<std::string> application_name() = 0;
    // Who hears of the menu's application items, the windows list and the desktop's
    // activations. Set once, before the menu is installed and the loop runs.
    virtual void set_delegate(std::unique_ptr<ApplicationDelegate> delegate) = 0;
    // Installs the application's menu, with its shortcuts, before any window exists; gives the
    // reason when it cannot. Items acting on a window go to that window's delegate, the others
    // to the application's.
    virtual std::optional<std::string> install_menu(const Menu& menu) = 0;
    // The program's windows, listed in the windows menu after its items.
    virtual void set_window_list(const std::vector<WindowListEntry>& windows) = 0;
    // Opens the platform's standard About dialog with these facts, or brings the open one to the
    // front. It is none of the program's windows.
    virtual void show_about(const AboutFacts& facts) = 0;
};

}  // namespace quillmark::shell
