#include "shell/caret/caret_rest.hpp"

#include <algorithm>
#include <map>

namespace quillmark::shell {

std::optional<PixelRect> changed_area(const Picture& a, const Picture& b) {
    if (a.width != b.width || a.height != b.height || a.pixels.size() != b.pixels.size())
        return std::nullopt;
    int left = a.width, right = -1, top = a.height, bottom = -1;
    for (int y = 0; y < a.height; ++y) {
        for (int x = 0; x < a.width; ++x) {
            if (a.at(x, y) == b.at(x, y)) continue;
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
    }
    if (right < 0) return std::nullopt;
    return PixelRect{left, top, right - left + 1, bottom - top + 1};
}

bool is_caret_sized(const PixelRect& area, int scale) {
    scale = std::max(scale, 1);
    return area.width <= 4 * scale && area.height >= 6 * scale && area.height <= 300 * scale;
}

namespace {

// How far beside the bar the page is read for its background.
constexpr int kBeside = 6;

// The most common colour within kBeside columns on either side of `area` (leaving out the
// column next to it, which the caret may have blurred), on the area's rows.
std::optional<std::uint32_t> background_beside(const Picture& picture, const PixelRect& area) {
    std::map<std::uint32_t, int> counts;
    for (int y = area.y; y < area.y + area.height; ++y) {
        for (int x = area.x - kBeside; x <= area.x - 2; ++x)
            if (x >= 0) ++counts[picture.at(x, y)];
        for (int x = area.x + area.width + 1; x <= area.x + area.width + kBeside - 1; ++x)
            if (x < picture.width) ++counts[picture.at(x, y)];
    }
    if (counts.empty()) return std::nullopt;
    return std::max_element(counts.begin(), counts.end(),
                            [](const auto& l, const auto& r) { return l.second < r.second; })
        ->first;
}

struct Bar {
    int rows_of_background = 0;  // rows whose pixel is the page's background
    int rows_of_one_colour = 0;  // rows whose pixel is the bar's most common colour
};

Bar read_bar(const Picture& picture, const PixelRect& area, std::uint32_t background) {
    const int middle = area.x + area.width / 2;
    std::map<std::uint32_t, int> colours;
    Bar bar;
    for (int y = area.y; y < area.y + area.height; ++y) {
        std::uint32_t pixel = picture.at(middle, y);
        if (pixel == background) ++bar.rows_of_background;
        bar.rows_of_one_colour = std::max(bar.rows_of_one_colour, ++colours[pixel]);
    }
    return bar;
}

}  // namespace

CaretShown caret_shown(const Picture& a, const Picture& b, const PixelRect& area) {
    if (area.width <= 0 || area.height <= 0 || a.width != b.width || a.height != b.height ||
        area.x < 0 || area.y < 0 || area.x + area.width > a.width ||
        area.y + area.height > a.height)
        return CaretShown::unclear;
    // Only the bar differs between the two, so the page beside it is read from either.
    std::optional<std::uint32_t> background = background_beside(a, area);
    if (!background) return CaretShown::unclear;
    // The caret is painted as one solid colour that is not the page's; hidden, it leaves the
    // page behind it, which is mostly background (glyphs cross some of its rows at most).
    // Anything less clear (a caret the colour of the page, a bar that is not all one change) is
    // left undecided, and that caret keeps blinking.
    const int rows = area.height;
    auto shown = [&](const Bar& bar) {
        return bar.rows_of_background == 0 && bar.rows_of_one_colour * 10 >= rows * 9;
    };
    auto hidden = [&](const Bar& bar) { return bar.rows_of_background * 2 >= rows; };
    Bar in_a = read_bar(a, area, *background), in_b = read_bar(b, area, *background);
    if (shown(in_a) && hidden(in_b)) return CaretShown::first;
    if (shown(in_b) && hidden(in_a)) return CaretShown::second;
    return CaretShown::unclear;
}

PixelRect surroundings(const PixelRect& area, int width, int height) {
    int left = std::max(0, area.x - kBeside), top = std::max(0, area.y);
    int right = std::min(width, area.x + area.width + kBeside);
    int bottom = std::min(height, area.y + area.height);
    return {left, top, std::max(0, right - left), std::max(0, bottom - top)};
}

PixelRect in_view_units(const PixelRect& area, int scale, int width, int height) {
    scale = std::max(scale, 1);
    int left = std::max(0, area.x / scale), top = std::max(0, area.y / scale);
    int right = std::min(width, (area.x + area.width + scale - 1) / scale);
    int bottom = std::min(height, (area.y + area.height + scale - 1) / scale);
    return {left, top, std::max(0, right - left), std::max(0, bottom - top)};
}

Picture crop(const Picture& picture, const PixelRect& area) {
    Picture part{area.width, area.height, {}};
    part.pixels.reserve(static_cast<size_t>(area.width) * area.height);
    for (int y = area.y; y < area.y + area.height; ++y)
        for (int x = area.x; x < area.x + area.width; ++x) part.pixels.push_back(picture.at(x, y));
    return part;
}

}  // namespace quillmark::shell
