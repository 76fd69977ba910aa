#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace quillmark::shell {

// What the desktop's own text fields do, applied to the web views: GTK's fields stop blinking
// their caret after gtk-cursor-blink-timeout without a key or a click, and blink again on the
// next one. The engine's editable areas blink for as long as they have the focus, and every
// blink repaints in both the UI and the web process; an editor left open and untouched would
// keep a core busy for hours. The engine can only be told how long a blink lasts, not to stop
// with the caret shown, so the caret is stopped by making its next blink last for good at a
// moment when it is shown. Which moments those are is read from the screen: these functions
// judge two pictures of the same web view taken a little apart.

// A picture of part of the screen: 0xRRGGBB pixels, row after row.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;

    std::uint32_t at(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

struct PixelRect {
    int x = 0, y = 0, width = 0, height = 0;
    bool operator==(const PixelRect&) const = default;
};

// The smallest rectangle holding every pixel that differs between `a` and `b`; nothing when
// they are the same, or are not of the same size.
std::optional<PixelRect> changed_area(const Picture& a, const Picture& b);

// Whether a change of `area` can be the caret blinking: a thin upright bar (`scale` is the
// display's scale factor).
bool is_caret_sized(const PixelRect& area, int scale);

enum class CaretShown { first, second, unclear };

// Which of two pictures, differing only in `area`, shows the caret there: the one where the bar
// is a solid colour other than the page's background (the colour most common beside it), while
// in the other it is mostly that background.
CaretShown caret_shown(const Picture& a, const Picture& b, const PixelRect& area);

// What caret_shown needs to see of a picture to judge the caret in `area`: the area, with the
// page beside it, within a picture of `width` × `height`.
PixelRect surroundings(const PixelRect& area, int width, int height);

// The part of a view of `width` × `height` (in the view's units) that holds `area` (in device
// pixels, `scale` of them to a unit), rounded outwards.
PixelRect in_view_units(const PixelRect& area, int scale, int width, int height);

// `picture`'s pixels within `area` (which must lie inside it).
Picture crop(const Picture& picture, const PixelRect& area);

}  // namespace quillmark::shell
