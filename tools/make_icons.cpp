// Draws the application's icons for the desktop's icon theme from the same drawing as the
// compiled-in window icon: PNGs at the theme's usual sizes, and the mark as a scalable SVG.
// Deterministic: the same build makes the same bytes.
//
// Usage: make_icons OUTPUT_FOLDER
// Writes OUTPUT_FOLDER/hicolor/<N>x<N>/apps/<identifier>.png for each of the product's icon
// sizes, and OUTPUT_FOLDER/hicolor/scalable/apps/<identifier>.svg.
#include <png.h>

#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "config/icon.hpp"
#include "product/product.hpp"
#include "tools/output_file.hpp"

namespace {

void append_bytes(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<std::string*>(png_get_io_ptr(png));
    out->append(reinterpret_cast<const char*>(data), length);
}

// libpng reports failures by a long jump back here, so nothing in this frame may need a
// destructor. RGB without alpha: every pixel of the drawing is opaque.
bool write_png(png_structp png, png_infop info, unsigned size, const uint8_t* rgba, uint8_t* row,
               std::string* out) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_write_fn(png, out, append_bytes, nullptr);
    png_set_compression_level(png, 9);
    png_set_IHDR(png, info, size, size, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (unsigned y = 0; y < size; ++y) {
        for (unsigned x = 0; x < size; ++x) {
            for (unsigned c = 0; c < 3; ++c) row[x * 3 + c] = rgba[(y * size + x) * 4 + c];
        }
        png_write_row(png, row);
    }
    png_write_end(png, nullptr);
    return true;
}

std::string encode_png(unsigned size, const std::vector<uint8_t>& rgba) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    std::string out;
    std::vector<uint8_t> row(size * 3);
    bool written = info && write_png(png, info, size, rgba.data(), row.data(), &out);
    png_destroy_write_struct(&png, info ? &info : nullptr);
    if (!written) throw std::runtime_error("cannot encode a PNG");
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_icons OUTPUT_FOLDER\n");
        return 2;
    }
    try {
        std::filesystem::path theme = std::filesystem::path(argv[1]) / "hicolor";
        const std::string name(quillmark::product::kIdentifier);
        for (int side : quillmark::product::kIconSizes) {
            const unsigned size = static_cast<unsigned>(side);
            std::vector<uint8_t> rgba(size * size * 4);
            quillmark::config::detail::render_icon(size, rgba);
            auto folder = theme / (std::to_string(size) + "x" + std::to_string(size)) / "apps";
            std::filesystem::create_directories(folder);
            quillmark::tools::write_output(folder / (name + ".png"), encode_png(size, rgba));
        }
        auto scalable = theme / "scalable" / "apps";
        std::filesystem::create_directories(scalable);
        quillmark::tools::write_output(scalable / (name + ".svg"), quillmark::config::icon_svg());
    } catch (const std::exception& error) {
        std::fprintf(stderr, "make_icons: %s\n", error.what());
        return 1;
    }
    return 0;
}
