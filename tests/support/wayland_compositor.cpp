#include "support/wayland_compositor.hpp"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace quillmark::testing {
namespace {

constexpr const char* kSocketName = "wayland-quillmark";

// Weston's own configuration: a plain background, no panel, no screen lock, no idle blanking.
std::string configuration() {
    // Eight hex digits, alpha first: a background of 0x20, 0x30, 0x40 becomes "0xff203040", ten
    // characters and the ending zero, which fits in 16.
    char colour[16];
    std::snprintf(colour, sizeof colour, "0xff%02x%02x%02x", WaylandCompositor::background.red,
                  WaylandCompositor::background.green, WaylandCompositor::background.blue);
    return std::string("[core]\nidle-time=0\n\n[shell]\npanel-position=none\nlocking=false\n") +
           "background-type=tile\nbackground-color=" + colour + "\n";
}

}  // namespace

WaylandCompositor::WaylandCompositor(int width, int height, Backend backend, Renderer renderer) {
    char pattern[] = "/tmp/quillmark-wayland-XXXXXX";
    if (!mkdtemp(pattern)) throw std::runtime_error("mkdtemp failed");
    m_folder = pattern;
    std::ofstream(m_folder + "/weston.ini") << configuration();
    Program::Options options;
    options.with_display = backend == Backend::nested_in_x11;
    std::string backend_module =
        backend == Backend::headless ? "headless-backend.so" : "x11-backend.so";
    // --debug lets a client take screenshots; the "proto" scope logs the clients' requests.
    std::vector<std::string> arguments{"--backend=" + backend_module,
                                       "--width=" + std::to_string(width),
                                       "--height=" + std::to_string(height),
                                       "--socket=" + std::string(kSocketName),
                                       "--config=" + m_folder + "/weston.ini",
                                       "--idle-time=0",
                                       "--debug",
                                       "--logger-scopes=log,proto"};
    // GL is weston's default renderer.
    if (renderer == Renderer::pixman) arguments.push_back("--use-pixman");
    m_weston = std::make_unique<Program>("/usr/bin/weston", std::move(arguments), options);
    bool listening = wait_until(
        [&] {
            struct stat status;
            return ::stat(socket().c_str(), &status) == 0 && S_ISSOCK(status.st_mode);
        },
        std::chrono::seconds(20));
    if (!listening) {
        throw std::runtime_error("weston did not start: " + m_weston->standard_error());
    }
}

WaylandCompositor::~WaylandCompositor() {
    // Weston goes before the folder that holds its configuration. The error code keeps a failed
    // removal from throwing out of the destructor.
    m_weston.reset();
    std::error_code ignored;
    std::filesystem::remove_all(m_folder, ignored);
}

std::string WaylandCompositor::socket() const {
    return m_weston->folder() + "/" + kSocketName;
}

Screenshot WaylandCompositor::screenshot() {
    // The screenshot client writes into its working folder.
    std::string shots = m_folder + "/shots";
    // Emptied each time, so that the loop below can take the first file it finds as this call's
    // image.
    std::filesystem::remove_all(shots);
    std::filesystem::create_directories(shots);
    Program::Options options;
    options.with_display = false;
    options.environment = {{"WAYLAND_DISPLAY", socket()}};
    // The folder is passed as $0, so its path needs no quoting inside the script. A failed cd
    // gives a non-zero status through &&, and exec makes the screenshot client's exit status the
    // one waited for.
    Program client("/bin/sh", {"-c", "cd \"$0\" && exec weston-screenshooter", shots}, options);
    auto status = client.wait_exit(std::chrono::seconds(10));
    if (status != 0) {
        throw std::runtime_error("weston-screenshooter failed: " + client.standard_error());
    }
    for (const auto& entry : std::filesystem::directory_iterator(shots)) {
        GError* error = nullptr;
        GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file(entry.path().c_str(), &error);
        if (!pixbuf) {
            std::string message = error ? error->message : "unknown";
            if (error) g_error_free(error);
            throw std::runtime_error("unreadable screenshot: " + message);
        }
        Screenshot shot;
        shot.width = gdk_pixbuf_get_width(pixbuf);
        shot.height = gdk_pixbuf_get_height(pixbuf);
        const guchar* pixels = gdk_pixbuf_read_pixels(pixbuf);
        int stride = gdk_pixbuf_get_rowstride(pixbuf);
        int channels = gdk_pixbuf_get_n_channels(pixbuf);
        shot.pixels.reserve(static_cast<size_t>(shot.width) * shot.height);
        for (int y = 0; y < shot.height; ++y) {
            for (int x = 0; x < shot.width; ++x) {
                // Rows may be padded, so the row offset uses the stride: 3 pixels of 3 bytes in a
                // stride of 12 put pixel (2, 1) at byte 12 + 6 = 18. A fourth, alpha byte is
                // skipped.
                const guchar* p = pixels + y * stride + x * channels;
                shot.pixels.push_back(Rgb{p[0], p[1], p[2]});
            }
        }
        g_object_unref(pixbuf);
        return shot;
    }
    throw std::runtime_error("weston-screenshooter wrote no file");
}

void WaylandCompositor::click(int x, int y) {
    Display* display = XOpenDisplay(nullptr);
    if (!display) throw std::runtime_error("cannot open the X display");
    // The output's window is the only one on the display without a window manager, at its
    // top-left corner. Weston's X11 backend moves its pointer by how far the X pointer moved
    // since the last motion it saw, and learns nothing from the first: the pointer goes to the
    // corner, where both agree whatever came before, then to the spot.
    XTestFakeMotionEvent(display, -1, 0, 0, CurrentTime);
    XSync(display, False);
    XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
    XTestFakeButtonEvent(display, 1, True, CurrentTime);
    XTestFakeButtonEvent(display, 1, False, CurrentTime);
    XSync(display, False);
    XCloseDisplay(display);
}

}  // namespace quillmark::testing
