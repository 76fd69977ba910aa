#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "bridge/request.hpp"
#include "bridge/response.hpp"
#include "config/context.hpp"
#include "config/window_definition.hpp"
#include "shell/events.hpp"

// The seam between the portable shell and a platform's toolkit and web-view engine. Everything
// here is called on the UI thread, except Backend::wake.
namespace quillmark::shell {

struct NativeWindowCallbacks {
    // The user or the system asked the window to close (its close button, say).
    std::function<void()> close_requested;
    std::function<void(const PageLoadEvent&)> page_load;
    // A request to the bridge scheme ("ipc"), and the way to answer it. An answer that never
    // comes leaves the request pending until the web view goes.
    std::function<void(bridge::HttpRequest, std::function<void(bridge::SchemeResponse)>)>
        ipc_request;
    // A text from the page's message channel, with the page's URL.
    std::function<void(const std::string& page_url, const std::string& text)> ipc_message;
};

struct WindowInfo {
    std::string title;
    bool visible = false, focused = false, decorated = false, resizable = false;
    bool maximized = false, minimized = false, fullscreen = false;
    bool maximizable = false, minimizable = false, closable = false, always_on_top = false;
    int inner_width = 0, inner_height = 0, outer_width = 0, outer_height = 0;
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
    // Destroys the window and its web view; the object is dropped right after.
    virtual void destroy() = 0;

    virtual void evaluate_script(const std::string& script) = 0;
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
    NativeWindowCallbacks callbacks;
};

class Backend {
  public:
    virtual ~Backend() = default;

    // Connects to the display and prepares the toolkit; gives the reason when it cannot.
    virtual std::optional<std::string> initialize(const config::Context& context) = 0;
    // Gives nothing when the system refuses to create the window.
    virtual std::unique_ptr<NativeWindow> create_window(WindowRequest request) = 0;
    // Runs the event loop on the calling thread until quit(); `launched` runs once, inside the
    // loop, when the application has finished launching.
    virtual void run(std::function<void()> launched) = 0;
    virtual void quit() = 0;
    // Thread-safe: schedules `task` on the UI thread's loop, never running it inside the call.
    virtual void wake(std::function<void()> task) = 0;
};

// The backend for this platform: GTK 3 with WebKitGTK.
std::unique_ptr<Backend> make_default_backend();

}  // namespace quillmark::shell
