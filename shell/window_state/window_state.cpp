/*
 * Turns a window's size, maximised state and zoom into a key file's text and back, and loads and
 * saves that file. Loading passes the file's text to parse_kept_window, which drops the values it
 * cannot use; saving writes what format_kept_window gives, under the same key names. Beside these
 * stand plain helpers that step along the zoom ladder and bound a starting size. Nothing is
 * remembered between calls.
 */
#include "shell/window_state/window_state.hpp"

#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <iterator>

#include "shell/glib/owned.hpp"

namespace quillmark::shell {
namespace {

// Levels closer than this are the same step: the ladder's 0.67 and a kept 0.6700000001 alike.
constexpr double kSameLevel = 0.005;

constexpr const char* kWidthKey = "width";
constexpr const char* kHeightKey = "height";
constexpr const char* kMaximizedKey = "maximized";
constexpr const char* kZoomKey = "zoom";

// Gives a side from 1 to kLargestKeptSide, or nothing. GLib reports a missing group, a missing key
// and a malformed number alike through `error`.
std::optional<int> side(GKeyFile* file, const char* group, const char* key) {
    glib::GErrorPtr error;
    gint value = g_key_file_get_integer(file, group, key, glib::out(error));
    if (error) return std::nullopt;
    if (value < 1 || value > kLargestKeptSide) return std::nullopt;
    return value;
}

}  // namespace

double zoom_in(double level) {
    // The tolerance keeps a level that is nearly a step from moving to that same step: from 0.668,
    // the step 0.67 is not above 0.673, so the answer is 0.8.
    for (double step : kZoomLevels) {
        if (step > level + kSameLevel) return step;
    }
    // A level already past the top is kept, not pulled back: 3.5 stays 3.5.
    return std::max(level, kZoomLevels[std::size(kZoomLevels) - 1]);
}

double zoom_out(double level) {
    // Walked from the top down, so the first step below the level is the nearest one: from 1.0 the
    // answer is 0.9.
    for (auto it = std::rbegin(kZoomLevels); it != std::rend(kZoomLevels); ++it) {
        if (*it < level - kSameLevel) return *it;
    }
    return std::min(level, kZoomLevels[0]);
}

KeptWindow parse_kept_window(std::string_view text, const std::string& group) {
    KeptWindow kept;
    // The key file reader stops a line at a NUL byte, which no file of this program holds.
    if (text.find('\0') != std::string_view::npos) return kept;
    glib::GKeyFilePtr owner(g_key_file_new());
    if (!g_key_file_load_from_data(owner.get(), text.data(), text.size(), G_KEY_FILE_NONE, nullptr))
        return kept;
    const char* name = group.c_str();
    auto width = side(owner.get(), name, kWidthKey);
    auto height = side(owner.get(), name, kHeightKey);
    // The size is kept whole or not at all: one usable side alone is dropped.
    if (width && height) kept.size = WindowSize{*width, *height};

    glib::GErrorPtr error;
    gboolean maximized = g_key_file_get_boolean(owner.get(), name, kMaximizedKey, glib::out(error));
    // A missing or malformed flag leaves the default, false, and the other values still count.
    if (!error) kept.maximized = maximized;

    double zoom = g_key_file_get_double(owner.get(), name, kZoomKey, glib::out(error));
    // The bounds are widened by the same tolerance, and the level is not snapped to a step: 0.296
    // is kept as it is, while 0.29 is dropped.
    if (!error && std::isfinite(zoom) && zoom >= kZoomLevels[0] - kSameLevel &&
        zoom <= kZoomLevels[std::size(kZoomLevels) - 1] + kSameLevel) {
        kept.zoom = zoom;
    }
    return kept;
}

std::string format_kept_window(const KeptWindow& kept, const std::string& group) {
    glib::GKeyFilePtr owner(g_key_file_new());
    const char* name = group.c_str();
    // An absent size or zoom writes no key, which parse_kept_window reads back as absent.
    if (kept.size) {
        g_key_file_set_integer(owner.get(), name, kWidthKey, kept.size->width);
        g_key_file_set_integer(owner.get(), name, kHeightKey, kept.size->height);
    }
    g_key_file_set_boolean(owner.get(), name, kMaximizedKey, kept.maximized);
    if (kept.zoom) g_key_file_set_double(owner.get(), name, kZoomKey, *kept.zoom);
    gsize length = 0;
    glib::GCharPtr data(g_key_file_to_data(owner.get(), &length, nullptr));
    return std::string(data ? data.get() : "", data ? length : 0);
}

// With 1600x1200 wanted and a minimum of 800x600, a work area of 1366x728 gives 1366x728, and one
// of 640x480 gives 800x600. A work area with a side of zero or less counts as none.
WindowSize bounded_window_size(WindowSize wanted, WindowSize minimum,
                               std::optional<WindowSize> work_area) {
    WindowSize size = wanted;
    if (work_area && work_area->width > 0 && work_area->height > 0) {
        size.width = std::min(size.width, work_area->width);
        size.height = std::min(size.height, work_area->height);
    }
    // The definition's minimum wins over a monitor too small for it: the window could not be
    // made smaller anyway.
    size.width = std::max(size.width, minimum.width);
    size.height = std::max(size.height, minimum.height);
    return size;
}

std::string kept_window_file(const std::string& folder) {
    return folder + "/window-state.ini";
}

KeptWindow load_kept_window(const std::string& file, const std::string& group) {
    // Non-blocking, so that a pipe or a device put in the file's place cannot hold the start.
    int descriptor = open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (descriptor < 0) return {};
    std::string text;
    struct stat status {};
    // Asked of the open descriptor, not the path, so the answer concerns the very file that is
    // read. A refused file leaves `text` empty, which gives the defaults below.
    if (fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode) &&
        status.st_size <= static_cast<off_t>(kLargestKeptFile)) {
        char buffer[4096];
        // May run past the limit by up to one buffer, on purpose: a file that grew after fstat
        // then shows as too large and is refused below, not parsed cut short.
        while (text.size() <= kLargestKeptFile) {
            ssize_t count = read(descriptor, buffer, sizeof buffer);
            if (count < 0 && errno == EINTR) continue;
            if (count <= 0) break;
            text.append(buffer, static_cast<size_t>(count));
        }
    }
    close(descriptor);
    if (text.empty() || text.size() > kLargestKeptFile) return {};
    return parse_kept_window(text, group);
}

std::optional<std::string> save_kept_window(const std::string& file, const std::string& group,
                                            const KeptWindow& kept) {
    glib::GCharPtr folder(g_path_get_dirname(file.c_str()));
    if (g_mkdir_with_parents(folder.get(), 0700) != 0) {
        // Copied at once, since building the message may change errno.
        int saved_errno = errno;
        return "cannot make " + std::string(folder.get()) + ": " + std::strerror(saved_errno);
    }
    std::string text = format_kept_window(kept, group);
    glib::GErrorPtr error;
    // A temporary file beside it, then a rename: a reader sees the old file or the new one.
    if (!g_file_set_contents(file.c_str(), text.data(), static_cast<gssize>(text.size()),
                             glib::out(error)))
        return error ? std::string(error->message) : "cannot write " + file;
    return std::nullopt;
}

}  // namespace quillmark::shell
