// Draws the splash window's logo animations, white.gif (light appearance) and black.gif (dark
// appearance): the product's chevron swinging right and back while it breathes, on a softly
// shaded field. Deterministic: the same build makes the same bytes, which a test checks against
// the committed files.
//
// Usage: make_logo_gifs OUTPUT_FOLDER
#include <gif_lib.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr int kSize = 864;
constexpr int kLevels = 9;     // field shades
constexpr int kTones = 2;      // the mark's two reds, dithered into a soft diagonal shading
constexpr int kCoverage = 14;  // blend steps from field to mark, both ends included
constexpr int kTransparent = 255;
constexpr int kFramesPerPicture = 6;
constexpr int kDelays[3] = {3, 4, 3};  // hundredths of a second, repeating
constexpr uint8_t kMarkTones[kTones][3] = {{0xFF, 0x24, 0x3A}, {0xD8, 0x00, 0x16}};

struct Variant {
    const char* file;
    int pictures;
    int centre, edge;  // field greys behind the mark and towards the edges
};

constexpr Variant kVariants[] = {
    {"white.gif", 10, 247, 255},
    {"black.gif", 9, 25, 17},
};

struct Point {
    double x, y;
};

// The chevron at time t in [0, 1): an eased swing to the right and back, and a gentle breath
// in size that runs a little ahead of the swing.
std::array<Point, 6> chevron_at(double t) {
    const double pi = 3.14159265358979323846;
    double swing = std::sin(2 * pi * t);
    double breath = 1.0 + 0.045 * std::sin(2 * pi * t + pi / 3);
    double cx = kSize / 2.0 + 120.0 * swing;
    double cy = kSize / 2.0;
    double half_height = 336.0 * breath;
    double width = 500.0 * breath;
    double arm = 176.0 * breath;
    double left = cx - width / 2;
    return {Point{left, cy - half_height}, Point{left + arm, cy - half_height},
            Point{left + width, cy},       Point{left + arm, cy + half_height},
            Point{left, cy + half_height}, Point{left + width - arm, cy}};
}

// Area coverage of every pixel by the polygon: 16 sample rows a pixel, each with the exact
// horizontal overlap of the polygon's spans.
std::vector<float> coverage(const std::array<Point, 6>& polygon) {
    constexpr int kRows = 16;
    std::vector<float> cover(static_cast<size_t>(kSize) * kSize, 0.0f);
    double top = kSize, bottom = 0;
    for (const Point& p : polygon) {
        top = std::min(top, p.y);
        bottom = std::max(bottom, p.y);
    }
    int first = std::max(0, static_cast<int>(std::floor(top)));
    int last = std::min(kSize - 1, static_cast<int>(std::ceil(bottom)));
    for (int row = first; row <= last; ++row) {
        for (int sub = 0; sub < kRows; ++sub) {
            double y = row + (sub + 0.5) / kRows;
            std::vector<double> crossings;
            for (size_t i = 0, j = polygon.size() - 1; i < polygon.size(); j = i++) {
                const Point& a = polygon[i];
                const Point& b = polygon[j];
                if ((a.y > y) != (b.y > y))
                    crossings.push_back(a.x + (y - a.y) * (b.x - a.x) / (b.y - a.y));
            }
            std::sort(crossings.begin(), crossings.end());
            for (size_t k = 0; k + 1 < crossings.size(); k += 2) {
                double from = std::max(0.0, crossings[k]);
                double to = std::min(static_cast<double>(kSize), crossings[k + 1]);
                for (int x = static_cast<int>(from); x < kSize && x < to; ++x) {
                    double overlap = std::min(to, x + 1.0) - std::max(from, static_cast<double>(x));
                    if (overlap > 0)
                        cover[static_cast<size_t>(row) * kSize + x] +=
                            static_cast<float>(overlap / kRows);
                }
            }
        }
    }
    return cover;
}

// Error diffusion of a continuous value onto whole steps, so that few levels read as a smooth
// gradient.
std::vector<uint8_t> diffuse(std::vector<double> wanted, int steps) {
    std::vector<uint8_t> levels(wanted.size());
    for (int y = 0; y < kSize; ++y) {
        for (int x = 0; x < kSize; ++x) {
            size_t at = static_cast<size_t>(y) * kSize + x;
            double value = std::clamp(wanted[at], 0.0, steps - 1.0);
            int level = static_cast<int>(std::lround(value));
            levels[at] = static_cast<uint8_t>(level);
            double error = value - level;
            if (x + 1 < kSize) wanted[at + 1] += error * 7 / 16;
            if (y + 1 < kSize) {
                if (x > 0) wanted[at + kSize - 1] += error * 3 / 16;
                wanted[at + kSize] += error * 5 / 16;
                if (x + 1 < kSize) wanted[at + kSize + 1] += error * 1 / 16;
            }
        }
    }
    return levels;
}

// The field's shade at every pixel: a soft glow behind the mark that fades into the edge shade
// well before the edges, so that the picture melts into a page of that shade.
std::vector<uint8_t> field_levels() {
    std::vector<double> wanted(static_cast<size_t>(kSize) * kSize);
    double centre = (kSize - 1) / 2.0;
    double reach = 0.95 * centre;
    for (int y = 0; y < kSize; ++y) {
        for (int x = 0; x < kSize; ++x) {
            double d = std::min(1.0, std::hypot(x - centre, y - centre) / reach);
            d = d * d * (3 - 2 * d);  // smooth at both ends
            wanted[static_cast<size_t>(y) * kSize + x] = (kLevels - 1) * d;
        }
    }
    return diffuse(std::move(wanted), kLevels);
}

// Which of the mark's two reds each pixel takes: light from the top left, deeper towards the
// bottom right. The light stays put while the mark moves through it.
std::vector<uint8_t> mark_tones() {
    std::vector<double> wanted(static_cast<size_t>(kSize) * kSize);
    for (int y = 0; y < kSize; ++y) {
        for (int x = 0; x < kSize; ++x) {
            double along = (x + y) / (2.0 * (kSize - 1));
            wanted[static_cast<size_t>(y) * kSize + x] = std::clamp(1.3 * along - 0.15, 0.0, 1.0);
        }
    }
    return diffuse(std::move(wanted), kTones);
}

std::vector<GifColorType> palette(const Variant& variant) {
    std::vector<GifColorType> colors(256);
    for (int level = 0; level < kLevels; ++level) {
        double grey = variant.centre + (variant.edge - variant.centre) * level / (kLevels - 1.0);
        for (int tone = 0; tone < kTones; ++tone) {
            for (int step = 0; step < kCoverage; ++step) {
                double a = step / (kCoverage - 1.0);
                auto mix = [&](uint8_t mark) {
                    return static_cast<GifByteType>(std::lround(grey * (1 - a) + mark * a));
                };
                const uint8_t* mark = kMarkTones[tone];
                colors[(level * kTones + tone) * kCoverage + step] =
                    GifColorType{mix(mark[0]), mix(mark[1]), mix(mark[2])};
            }
        }
    }
    // Unused entries and the transparent one carry the edge shade.
    for (int i = kLevels * kTones * kCoverage; i < 256; ++i) {
        auto grey = static_cast<GifByteType>(variant.edge);
        colors[i] = GifColorType{grey, grey, grey};
    }
    return colors;
}

std::vector<uint8_t> picture(double t, const std::vector<uint8_t>& field,
                             const std::vector<uint8_t>& tones) {
    std::vector<float> cover = coverage(chevron_at(t));
    std::vector<uint8_t> indices(cover.size());
    for (size_t i = 0; i < cover.size(); ++i) {
        int step =
            static_cast<int>(std::lround(std::clamp(cover[i], 0.0f, 1.0f) * (kCoverage - 1)));
        // A pixel the mark does not touch is plain field, whatever its tone.
        int tone = step == 0 ? 0 : tones[i];
        indices[i] = static_cast<uint8_t>((field[i] * kTones + tone) * kCoverage + step);
    }
    return indices;
}

struct Rect {
    int left = 0, top = 0, width = 0, height = 0;
};

Rect changed(const std::vector<uint8_t>& before, const std::vector<uint8_t>& after) {
    int left = kSize, top = kSize, right = -1, bottom = -1;
    for (int y = 0; y < kSize; ++y) {
        for (int x = 0; x < kSize; ++x) {
            size_t at = static_cast<size_t>(y) * kSize + x;
            if (before[at] == after[at]) continue;
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
    }
    if (right < 0) throw std::runtime_error("two pictures in a row are the same");
    return Rect{left, top, right - left + 1, bottom - top + 1};
}

void check(int status, GifFileType* gif, const char* what) {
    if (status != GIF_OK) {
        throw std::runtime_error(std::string(what) + ": " + GifErrorString(gif ? gif->Error : 0));
    }
}

void put_control(GifFileType* gif, int frame) {
    GraphicsControlBlock control{};
    control.DisposalMode = DISPOSE_DO_NOT;
    control.UserInputFlag = false;
    control.DelayTime = kDelays[frame % 3];
    control.TransparentColor = kTransparent;
    GifByteType bytes[4];
    EGifGCBToExtension(&control, bytes);
    check(EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, bytes), gif, "graphic control");
}

void put_image(GifFileType* gif, const Rect& rect, const std::vector<uint8_t>& pixels,
               ColorMapObject* local) {
    check(EGifPutImageDesc(gif, rect.left, rect.top, rect.width, rect.height, false, local), gif,
          "image");
    std::vector<GifPixelType> line(static_cast<size_t>(rect.width));
    for (int y = rect.top; y < rect.top + rect.height; ++y) {
        std::memcpy(line.data(), &pixels[static_cast<size_t>(y) * kSize + rect.left], line.size());
        check(EGifPutLine(gif, line.data(), rect.width), gif, "pixels");
    }
}

void write_variant(const Variant& variant, const std::string& folder) {
    std::string path = folder + "/" + variant.file;
    int error = 0;
    GifFileType* gif = EGifOpenFileName(path.c_str(), false, &error);
    if (!gif) throw std::runtime_error("cannot create " + path + ": " + GifErrorString(error));
    EGifSetGifVersion(gif, true);
    gif->AspectByte = 49;

    std::vector<GifColorType> colors = palette(variant);
    ColorMapObject* global = GifMakeMapObject(256, colors.data());
    ColorMapObject* local = GifMakeMapObject(256, colors.data());
    check(EGifPutScreenDesc(gif, kSize, kSize, 8, kTransparent, global), gif, "screen");

    const GifByteType loop[3] = {1, 0, 0};  // sub-block 1: loop count 0, forever
    check(EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE), gif, "application");
    check(EGifPutExtensionBlock(gif, 11, "NETSCAPE2.0"), gif, "application");
    check(EGifPutExtensionBlock(gif, 3, loop), gif, "application");
    check(EGifPutExtensionTrailer(gif), gif, "application");

    std::vector<uint8_t> field = field_levels();
    std::vector<uint8_t> tones = mark_tones();
    std::vector<uint8_t> hold(1, kTransparent);
    std::vector<uint8_t> shown;
    int frames = variant.pictures * kFramesPerPicture;
    for (int frame = 0; frame < frames; ++frame) {
        put_control(gif, frame);
        if (frame % kFramesPerPicture != 0) {
            // A hold frame: one transparent pixel in the corner, only to pace the timing.
            check(EGifPutImageDesc(gif, kSize - 1, kSize - 1, 1, 1, false, nullptr), gif, "hold");
            check(EGifPutLine(gif, hold.data(), 1), gif, "hold");
            continue;
        }
        double t = static_cast<double>(frame / kFramesPerPicture) / variant.pictures;
        std::vector<uint8_t> next = picture(t, field, tones);
        if (frame == 0) {
            put_image(gif, Rect{0, 0, kSize, kSize}, next, local);
        } else {
            put_image(gif, changed(shown, next), next, nullptr);
        }
        shown = std::move(next);
    }
    GifFreeMapObject(local);
    GifFreeMapObject(global);
    check(EGifCloseFile(gif, &error) == GIF_OK ? GIF_OK : GIF_ERROR, nullptr, "close");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_logo_gifs OUTPUT_FOLDER\n");
        return 2;
    }
    try {
        for (const Variant& variant : kVariants) write_variant(variant, argv[1]);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "make_logo_gifs: %s\n", e.what());
        return 1;
    }
    return 0;
}
