#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>

namespace quillmark::config {

// A raster of raw pixels, four bytes each (red, green, blue, alpha), rows top to bottom.
struct RgbaImage {
    uint32_t width = 0;
    uint32_t height = 0;
    std::span<const uint8_t> rgba;
};

inline constexpr uint32_t kIconSize = 32;
inline constexpr uint8_t kFieldRgb[3] = {0xFA, 0x00, 0x19};
inline constexpr uint8_t kMarkRgb[3] = {0x7A, 0x00, 0x12};

namespace detail {

struct Point {
    double x, y;
};

// The product mark: a chevron pointing right, in icon pixel units.
inline constexpr Point kChevron[] = {{9.5, 5.5},   {15.5, 5.5}, {24.5, 16.0},
                                     {15.5, 26.5}, {9.5, 26.5}, {18.5, 16.0}};

constexpr bool inside_chevron(double x, double y) {
    bool inside = false;
    constexpr size_t n = std::size(kChevron);
    for (size_t i = 0, j = n - 1; i < n; j = i++) {
        const Point& a = kChevron[i];
        const Point& b = kChevron[j];
        if ((a.y > y) != (b.y > y) && x < (b.x - a.x) * (y - a.y) / (b.y - a.y) + a.x)
            inside = !inside;
    }
    return inside;
}

// The mark on its field, `size` pixels square, into `pixels` (size * size * 4 bytes), with 4 x 4
// samples a pixel for smooth edges. The window icon is this drawing at 32 pixels, rendered at
// compile time so that the program holds ready pixels and decodes no image at start-up; the
// desktop's icons are the same drawing at other sizes, rendered at build time.
constexpr void render_icon(uint32_t size, std::span<uint8_t> pixels) {
    constexpr int kSamples = 4;
    constexpr int kTotal = kSamples * kSamples;
    const double scale = static_cast<double>(size) / kIconSize;
    for (uint32_t row = 0; row < size; ++row) {
        for (uint32_t column = 0; column < size; ++column) {
            int covered = 0;
            for (int sy = 0; sy < kSamples; ++sy) {
                for (int sx = 0; sx < kSamples; ++sx) {
                    double x = (column + (sx + 0.5) / kSamples) / scale;
                    double y = (row + (sy + 0.5) / kSamples) / scale;
                    covered += inside_chevron(x, y) ? 1 : 0;
                }
            }
            size_t at = (static_cast<size_t>(row) * size + column) * 4;
            for (int c = 0; c < 3; ++c) {
                int field = kFieldRgb[c];
                int mark = kMarkRgb[c];
                pixels[at + c] = static_cast<uint8_t>(
                    (field * (kTotal - covered) + mark * covered + kTotal / 2) / kTotal);
            }
            pixels[at + 3] = 0xFF;
        }
    }
}

inline constexpr auto kIconPixels = [] {
    std::array<uint8_t, kIconSize * kIconSize * 4> pixels{};
    render_icon(kIconSize, pixels);
    return pixels;
}();

}  // namespace detail

// The default window icon: 32 x 32 pixels, 4,096 bytes, fully opaque.
constexpr RgbaImage default_window_icon() {
    return RgbaImage{kIconSize, kIconSize, std::span<const uint8_t>(detail::kIconPixels)};
}

// The same drawing as a scalable image: an SVG document of `kIconSize` units square.
inline std::string icon_svg() {
    auto hex = [](const uint8_t(&rgb)[3]) {
        char text[8];
        std::snprintf(text, sizeof text, "#%02X%02X%02X", rgb[0], rgb[1], rgb[2]);
        return std::string(text);
    };
    std::string points;
    for (const auto& point : detail::kChevron) {
        char pair[32];
        std::snprintf(pair, sizeof pair, "%s%g,%g", points.empty() ? "" : " ", point.x, point.y);
        points += pair;
    }
    std::string side = std::to_string(kIconSize);
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + side + "\" height=\"" + side +
           "\" viewBox=\"0 0 " + side + " " + side + "\">\n" + "  <rect width=\"" + side +
           "\" height=\"" + side + "\" fill=\"" + hex(kFieldRgb) + "\"/>\n" +
           "  <polygon points=\"" + points + "\" fill=\"" + hex(kMarkRgb) + "\"/>\n" + "</svg>\n";
}

}  // namespace quillmark::config
