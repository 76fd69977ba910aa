#pragma once

#include <cairo.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <string>

#include "support/engine.hpp"

// Asks a web view for what a person would see or a script would read.
namespace quillmark::testing {

// The start of a script that calls the bridge: `invoke`, and `settle`, which gives a call's
// outcome as text ("resolved: <JSON>" or "rejected: <text or JSON>").
inline constexpr const char* kInvoke =
    "const invoke = window.__quillmarkBridge.invoke;"
    "const settle = (p) => p.then((v) => 'resolved: ' + JSON.stringify(v),"
    "                             (e) => 'rejected: ' + (typeof e === 'string' ? e : "
    "JSON.stringify(e)));";

// The file URI of a local path, as the toolkit and the engine write it; "" for a relative one.
inline std::string file_uri(const std::string& path) {
    char* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
    std::string text = uri ? uri : "";
    g_free(uri);
    return text;
}

// Runs `script` in the page and hands its result, as text, to `done` ("<error: ...>" when the
// script throws). Promises are awaited.
inline void evaluate(WebKitWebView* view, const std::string& script,
                     std::function<void(std::string)> done) {
    auto* callback = new std::function<void(std::string)>(std::move(done));
    webkit_web_view_call_async_javascript_function(
        view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            auto* finished = static_cast<std::function<void(std::string)>*>(data);
            GError* error = nullptr;
            JSCValue* value = webkit_web_view_call_async_javascript_function_finish(
                WEBKIT_WEB_VIEW(source), result, &error);
            std::string text;
            if (!value) {
                text = std::string("<error: ") + (error ? error->message : "?") + ">";
                g_clear_error(&error);
            } else {
                char* string = jsc_value_to_string(value);
                text = string ? string : "";
                g_free(string);
                g_object_unref(value);
            }
            (*finished)(text);
            delete finished;
        },
        callback);
}

// Builds the rig's application and runs it until the page of `label` has loaded, then runs
// `script` (an async function body) in it and gives its result as text. `then` runs after the
// script, with the loop still running, and calls the function it is given when the test may end.
inline std::string run_in_page(
    EngineRig& rig, const std::string& label, const std::string& script,
    std::function<void(shell::AppHandle&, std::function<void()>)> then = nullptr,
    std::chrono::milliseconds deadline = std::chrono::seconds(30)) {
    if (!rig.build()) return "";
    shell::AppHandle app = rig.app();
    std::string result = "<no result>";
    when(
        [&] {
            auto window = app.get_window(label);
            return window && !webkit_web_view_is_loading(web_view_of(*window));
        },
        [&] {
            evaluate(web_view_of(*app.get_window(label)), script, [&](std::string text) {
                result = std::move(text);
                if (then) {
                    then(app, [&] { app.exit(0); });
                } else {
                    app.exit(0);
                }
            });
        },
        app);
    EXPECT_EQ(rig.run(deadline), 0);
    return result;
}

// Evaluates `script` in the page of `view()`, one evaluation at a time, until `accept` takes its
// result, then hands that result to `then`; fails the test and ends the application when
// `deadline` passes first.
inline void when_page(std::function<WebKitWebView*()> view, std::string script,
                      std::function<bool(const std::string&)> accept,
                      std::function<void(std::string)> then, shell::AppHandle app,
                      std::chrono::milliseconds deadline, std::string what) {
    struct State {
        bool busy = false, accepted = false;
        std::string last = "<nothing yet>";
    };
    auto state = std::make_shared<State>();
    auto end = std::chrono::steady_clock::now() + deadline;
    when(
        [=] {
            if (!state->busy && !state->accepted) {
                state->busy = true;
                evaluate(view(), script, [state, accept](std::string text) {
                    state->busy = false;
                    state->accepted = accept(text);
                    state->last = std::move(text);
                });
            }
            return state->accepted || std::chrono::steady_clock::now() > end;
        },
        [=] {
            if (state->accepted) return then(state->last);
            ADD_FAILURE() << "timed out waiting for " << what << "; the page last gave "
                          << state->last;
            app.exit(98);
        },
        app, deadline + std::chrono::seconds(1), what);
}

// Steps of `rig` (see EngineRig::wait_for): runs `script` in the page of `view()` and waits
// until its result has come, which it hands to `done`.
inline EngineRig& evaluate_step(EngineRig& rig, std::function<WebKitWebView*()> view,
                                std::string script, std::function<void(std::string)> done,
                                std::string what, std::chrono::milliseconds deadline = 10s) {
    auto answered = std::make_shared<bool>(false);
    return rig
        .then([=] {
            evaluate(view(), script, [answered, done](std::string text) {
                *answered = true;
                done(std::move(text));
            });
        })
        .wait_for([answered] { return *answered; }, std::move(what), deadline);
}

// Steps of `rig`: evaluates `script` in the page of `view()`, one evaluation at a time, until
// `accept` takes its result, and hands that result to `done`.
inline EngineRig& wait_for_page(EngineRig& rig, std::function<WebKitWebView*()> view,
                                std::string script, std::function<bool(const std::string&)> accept,
                                std::function<void(std::string)> done, std::string what,
                                std::chrono::milliseconds deadline = 10s) {
    struct State {
        bool busy = false, accepted = false;
        std::string last = "<nothing yet>";
    };
    auto state = std::make_shared<State>();
    return rig
        .wait_for(
            [=] {
                if (!state->busy && !state->accepted) {
                    state->busy = true;
                    evaluate(view(), script, [state, accept](std::string text) {
                        state->busy = false;
                        state->accepted = accept(text);
                        state->last = std::move(text);
                    });
                }
                return state->accepted;
            },
            std::move(what), deadline)
        .then([=] { done(state->last); });
}

// A click of the first button at (x, y) in the web view, as the toolkit delivers a person's:
// the page takes it for a user gesture.
inline void click(WebKitWebView* view, int x, int y) {
    GdkWindow* window = gtk_widget_get_window(GTK_WIDGET(view));
    GdkDevice* pointer =
        gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default()));
    for (GdkEventType type : {GDK_BUTTON_PRESS, GDK_BUTTON_RELEASE}) {
        GdkEvent* event = gdk_event_new(type);
        event->button.window = GDK_WINDOW(g_object_ref(window));
        event->button.send_event = TRUE;
        event->button.time = GDK_CURRENT_TIME;
        event->button.x = x;
        event->button.y = y;
        event->button.button = 1;
        gdk_event_set_device(event, pointer);
        gtk_main_do_event(event);
        gdk_event_free(event);
    }
}

struct Pixel {
    int red, green, blue;
};

// Takes a snapshot of the visible part of the page and hands `done` a reader of its pixels.
inline void snapshot(WebKitWebView* view,
                     std::function<void(std::function<Pixel(int, int)>, int, int)> done) {
    auto* callback =
        new std::function<void(std::function<Pixel(int, int)>, int, int)>(std::move(done));
    webkit_web_view_get_snapshot(
        view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            auto* finished =
                static_cast<std::function<void(std::function<Pixel(int, int)>, int, int)>*>(data);
            cairo_surface_t* surface =
                webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
            if (!surface) {
                (*finished)([](int, int) { return Pixel{-1, -1, -1}; }, 0, 0);
            } else {
                cairo_surface_flush(surface);
                int width = cairo_image_surface_get_width(surface);
                int height = cairo_image_surface_get_height(surface);
                auto reader = [surface](int x, int y) {
                    const unsigned char* row = cairo_image_surface_get_data(surface) +
                                               y * cairo_image_surface_get_stride(surface);
                    uint32_t argb = reinterpret_cast<const uint32_t*>(row)[x];
                    return Pixel{static_cast<int>((argb >> 16) & 0xFF),
                                 static_cast<int>((argb >> 8) & 0xFF),
                                 static_cast<int>(argb & 0xFF)};
                };
                (*finished)(reader, width, height);
                cairo_surface_destroy(surface);
            }
            delete finished;
        },
        callback);
}

}  // namespace quillmark::testing
