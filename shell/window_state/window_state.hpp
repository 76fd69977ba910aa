#pragma once

#include <optional>
#include <string>
#include <string_view>

// What the program keeps of its main window between runs (the size it had when last neither
// maximised nor full screen, whether it was maximised, the page's zoom level), and the zoom
// ladder the zoom items step through. The parsing and the bounds are plain code; only reading
// and writing the file touch the system.
namespace quillmark::shell {

// The zoom levels the zoom items step through, as a browser's: 30 % to 300 %.
inline constexpr double kZoomLevels[] = {0.3, 0.5,  0.67, 0.8, 0.9, 1.0, 1.1,
                                         1.2, 1.33, 1.5,  1.7, 2.0, 2.4, 3.0};
inline constexpr double kActualSize = 1.0;

// The next level of the ladder above (or below) `level`; the last (or first) one stays. A level
// between two steps goes to the nearer one in the direction asked for.
double zoom_in(double level);
double zoom_out(double level);

struct WindowSize {
    int width = 0;
    int height = 0;
    bool operator==(const WindowSize&) const = default;
};

struct KeptWindow {
    std::optional<WindowSize> size;  // the size when last neither maximised nor full screen
    bool maximized = false;
    std::optional<double> zoom;  // within the ladder's bounds
    bool operator==(const KeptWindow&) const = default;
};

// A side beyond this is no size a window of this program ever had: the file is not to be
// trusted with it (X11 itself keeps sizes in 16 bits).
inline constexpr int kLargestKeptSide = 32767;
// At most this much of the file is read: anything larger is not a file this program wrote.
inline constexpr size_t kLargestKeptFile = 64 * 1024;

// The kept state of the window named `group` in a key file's text. Whatever is missing, out of
// bounds or unreadable is left out, which means the window's defaults: never an error.
KeptWindow parse_kept_window(std::string_view text, const std::string& group);
// The key file's text for the same; parse_kept_window reads it back as it was.
std::string format_kept_window(const KeptWindow& kept, const std::string& group);

// The size a window starts at: `wanted`, but never below `minimum` and, within that, never
// larger than the `work_area` of the monitor it shows on (when there is one to ask).
WindowSize bounded_window_size(WindowSize wanted, WindowSize minimum,
                               std::optional<WindowSize> work_area);

// The key file's place: `folder`/window-state.ini. `folder` is the application's configuration
// folder.
std::string kept_window_file(const std::string& folder);

// Reads the file: the defaults (nothing kept) when it is missing, not a regular file, larger
// than kLargestKeptFile, unreadable or not what parse_kept_window can use.
KeptWindow load_kept_window(const std::string& file, const std::string& group);
// Writes the file atomically (a temporary file in the same folder, then a rename), creating the
// folder when needed. Gives the failure's text, or nothing; the caller decides how to say so.
std::optional<std::string> save_kept_window(const std::string& file, const std::string& group,
                                            const KeptWindow& kept);

}  // namespace quillmark::shell
