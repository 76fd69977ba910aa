#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "support/program.hpp"

namespace quillmark::testing {

struct Rgb {
    uint8_t red = 0, green = 0, blue = 0;
    bool operator==(const Rgb&) const = default;
};

struct Screenshot {
    int width = 0, height = 0;
    std::vector<Rgb> pixels;  // rows top to bottom
    Rgb at(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

struct Box {
    int x = 0, y = 0, width = 0, height = 0;  // empty when width is 0
};

// The bounding box of the pixels for which `match` holds.
template <typename Match>
Box bounding_box(const Screenshot& shot, Match match) {
    int left = shot.width, top = shot.height, right = -1, bottom = -1;
    for (int y = 0; y < shot.height; ++y) {
        for (int x = 0; x < shot.width; ++x) {
            if (!match(shot.at(x, y))) continue;
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
    }
    if (right < 0) return Box{};
    return Box{left, top, right - left + 1, bottom - top + 1};
}

// A Wayland compositor of the test's own: weston with one output of the given size, a plain
// background of `background` and no panel. Ends with the object.
class WaylandCompositor {
  public:
    static constexpr Rgb background{0x20, 0x30, 0x40};
    enum class Backend {
        // Headless: no display and no input devices.
        headless,
        // An X11 window on the tests' display, with a seat whose pointer XTest can move.
        nested_in_x11,
    };

    enum class Renderer {
        // Weston's software renderer. It reads a client's shared-memory buffer in place, and so
        // holds it until the client commits the next one.
        pixman,
        // Weston's GL renderer (on Mesa's software driver without a GPU; nested only). It copies a
        // buffer
        // into a texture and hands it back at once, as GNOME's and KDE's compositors do.
        gl,
    };

    // Throws std::runtime_error if it does not start.
    WaylandCompositor(int width, int height, Backend backend = Backend::headless,
                      Renderer renderer = Renderer::pixman);
    ~WaylandCompositor();

    // For WAYLAND_DISPLAY: the socket's absolute path.
    std::string socket() const;
    // Weston's log, with every protocol request its clients made.
    std::string log() const { return m_weston->standard_error(); }
    // What the output shows now; throws std::runtime_error when no screenshot can be taken.
    Screenshot screenshot();
    // A primary-button click at (x, y) of the output; nested only.
    void click(int x, int y);
    // Weston's own process, whose helpers are its children.
    pid_t pid() const { return m_weston->pid(); }

  private:
    std::string m_folder;
    std::unique_ptr<Program> m_weston;
};

}  // namespace quillmark::testing
