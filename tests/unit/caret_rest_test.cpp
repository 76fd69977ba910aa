/*
 * Paints small pictures in memory and checks how two snapshots of a page are compared to find a
 * caret. The area where they differ is bounded first, then judged by its shape, then by its
 * pixels, to tell which snapshot holds the bar. The last tests cover the area to read around a
 * caret, its conversion to view units and the cutting out of its pixels. Pictures are passed and
 * returned by value, so no test shares state with another.
 */
#include "shell/caret/caret_rest.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quillmark::shell {
namespace {

constexpr std::uint32_t kPage = 0xffffff, kInk = 0x000000, kCaret = 0xff0000;

// A page of `width` × `height` with a glyph's ink on the rows in `ink_rows`, columns 2 to 7.
Picture page(int width, int height, std::vector<int> ink_rows = {}) {
    // Pixels are stored row by row, so (x, y) sits at y * width + x; widening before the
    // multiplication keeps the product out of int.
    Picture picture{width, height, std::vector<std::uint32_t>(size_t(width) * height, kPage)};
    for (int y : ink_rows)
        for (int x = 2; x <= 7; ++x) picture.pixels[size_t(y) * width + x] = kInk;
    return picture;
}

// Works on its own copy, so the caller's picture stays usable as the "before" snapshot. Nothing is
// clipped: the bar must lie inside the picture, or the writes run past a row or the buffer.
Picture with_bar(Picture picture, const PixelRect& bar, std::uint32_t colour) {
    for (int y = bar.y; y < bar.y + bar.height; ++y)
        for (int x = bar.x; x < bar.x + bar.width; ++x)
            picture.pixels[size_t(y) * picture.width + x] = colour;
    return picture;
}

TEST(CaretRest, TheChangedAreaBoundsEveryChangedPixel) {
    Picture a = page(20, 30);
    EXPECT_EQ(changed_area(a, a), std::nullopt);
    EXPECT_EQ(changed_area(a, page(20, 31)), std::nullopt) << "pictures of different sizes";
    Picture b = with_bar(a, {9, 4, 1, 20}, kCaret);
    EXPECT_EQ(changed_area(a, b), (PixelRect{9, 4, 1, 20}));
    b.pixels[0] = kInk;
    // The bar covers column 9, rows 4 to 23. With the corner pixel changed too, the bounds run
    // from (0, 0) to (9, 23), hence 10 × 24.
    EXPECT_EQ(changed_area(a, b), (PixelRect{0, 0, 10, 24}));
}

TEST(CaretRest, OnlyAThinUprightBarIsTakenForACaret) {
    // The limits grow with the scale: 4 pixels wide and 300 high pass at scale 1, 8 wide and 600
    // high at scale 2. A scale of 0 still accepts a 1 × 20 bar, which limits multiplied by zero
    // would refuse.
    struct Case {
        PixelRect area;
        int scale;
        bool caret;
    } cases[] = {
        {{0, 0, 1, 20}, 1, true},  {{0, 0, 2, 56}, 1, true},  {{0, 0, 4, 300}, 1, true},
        {{0, 0, 5, 20}, 1, false}, {{0, 0, 1, 5}, 1, false},  {{0, 0, 1, 301}, 1, false},
        {{0, 0, 8, 40}, 2, true},  {{0, 0, 9, 40}, 2, false}, {{0, 0, 30, 30}, 1, false},
        {{0, 0, 2, 600}, 2, true}, {{0, 0, 1, 20}, 0, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(is_caret_sized(c.area, c.scale), c.caret)
            << c.area.width << "×" << c.area.height << " at scale " << c.scale;
}

// A page with an upright stroke of ink, like an "l", in column `x`, on rows 6 to 19.
Picture with_stroke(Picture picture, int x) {
    return with_bar(std::move(picture), {x, 6, 1, 14}, kInk);
}

TEST(CaretRest, TellsWhichPictureShowsTheCaret) {
    struct Case {
        const char* name;
        Picture hidden;
        PixelRect area;
        std::uint32_t caret_colour;
    } cases[] = {
        {"on a blank page", page(20, 24), {9, 2, 1, 20}, kCaret},
        {"in the text's colour", page(20, 24), {9, 2, 1, 20}, kInk},
        {"after a glyph crossing a few rows", page(20, 24, {5, 6, 7, 12}), {9, 2, 1, 20}, kInk},
        {"between two strokes close by",
         with_stroke(with_stroke(page(20, 24), 7), 11),
         {9, 2, 1, 20},
         kInk},
        {"two pixels wide", page(20, 24), {9, 2, 2, 20}, kInk},
        {"light on a dark page",
         with_bar(page(20, 24), {0, 0, 20, 24}, kInk),
         {9, 2, 1, 20},
         kPage},
        {"at the picture's left edge", page(20, 24), {0, 2, 1, 20}, kCaret},
        {"at the picture's right edge", page(20, 24), {19, 2, 1, 20}, kCaret},
    };
    for (Case& c : cases) {
        Picture shown = with_bar(c.hidden, c.area, c.caret_colour);
        // Both orders are tried, so an answer that always favoured one argument would fail.
        EXPECT_EQ(caret_shown(shown, c.hidden, c.area), CaretShown::first) << c.name;
        EXPECT_EQ(caret_shown(c.hidden, shown, c.area), CaretShown::second) << c.name;
    }
}

TEST(CaretRest, LeavesUndecidedWhatIsNoClearCaret) {
    const PixelRect bar{9, 2, 1, 20};
    Picture blank = page(20, 24);
    // A bar of two colours, or only half of it changed: something other than a caret.
    Picture two_colours = with_bar(with_bar(blank, bar, kInk), {9, 12, 1, 10}, kCaret);
    EXPECT_EQ(caret_shown(blank, two_colours, bar), CaretShown::unclear);
    // Rows 2 to 11 changed, but the area claims rows 2 to 21.
    EXPECT_EQ(caret_shown(blank, with_bar(blank, {9, 2, 1, 10}, kCaret), bar), CaretShown::unclear);
    // A glyph drawn where the bar was (the page changed, not the caret).
    Picture glyph = with_bar(blank, {9, 2, 1, 20}, kInk);
    // Each picture holds a full bar of one colour here, so neither can serve as the page without a
    // caret.
    EXPECT_EQ(caret_shown(with_bar(blank, bar, kCaret), glyph, bar), CaretShown::unclear);
    // An area outside the pictures, empty, or pictures of different sizes.
    EXPECT_EQ(caret_shown(blank, blank, {19, 2, 2, 20}), CaretShown::unclear);
    EXPECT_EQ(caret_shown(blank, blank, {9, 2, 0, 20}), CaretShown::unclear);
    EXPECT_EQ(caret_shown(blank, page(21, 24), bar), CaretShown::unclear);
}

TEST(CaretRest, TheCaretIsReadWithThePageBesideItInTheViewsUnits) {
    // Six pixels on either side, within the picture.
    EXPECT_EQ(surroundings({9, 2, 1, 20}, 40, 30), (PixelRect{3, 2, 13, 20}));
    // The left edge, 2 - 6, is held at 0 and the right edge is 2 + 2 + 6 = 10, so the width is 10,
    // not 14.
    EXPECT_EQ(surroundings({2, 0, 2, 30}, 40, 30), (PixelRect{0, 0, 10, 30}));
    EXPECT_EQ(surroundings({37, 5, 1, 20}, 40, 30), (PixelRect{31, 5, 9, 20}));
    struct Case {
        PixelRect device;
        int scale;
        PixelRect view;
    } cases[] = {
        {{3, 2, 13, 10}, 1, {3, 2, 13, 10}},
        {{3, 2, 13, 20}, 2, {1, 1, 7, 10}},  // outwards: pixels 2 to 15 are units 1 to 7
        {{4, 4, 4, 4}, 2, {2, 2, 2, 2}},
        {{0, 0, 5, 5}, 0, {0, 0, 5, 5}},
        {{36, 26, 8, 8}, 2, {18, 13, 2, 2}},  // clipped to the 20 × 15 view
    };
    for (const Case& c : cases)
        EXPECT_EQ(in_view_units(c.device, c.scale, 20, 15), c.view)
            << c.device.x << "," << c.device.y << " at scale " << c.scale;
}

TEST(CaretRest, CropsAnArea) {
    Picture picture = with_bar(page(20, 24), {9, 2, 1, 20}, kCaret);
    Picture part = crop(picture, {8, 1, 3, 2});
    EXPECT_EQ(part.width, 3);
    EXPECT_EQ(part.height, 2);
    // The crop takes columns 8 to 10 of rows 1 and 2. The caret starts at row 2, so its one pixel
    // here is at index 1 * 3 + 1 = 4.
    EXPECT_EQ(part.pixels, (std::vector<std::uint32_t>{kPage, kPage, kPage, kPage, kCaret, kPage}));
}

}  // namespace
}  // namespace quillmark::shell
