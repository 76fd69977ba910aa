/*
 * Checks the two logo animations against a fixed layout and checks that the generator program
 * rebuilds them byte for byte. The parameterised test reads each file twice: giflib decodes the
 * screen, palette, frames and timing, then `walk` steps through the raw bytes for code sizes and
 * extension labels. `Expected` carries what differs between the two files. The generator test runs
 * a separate program that writes into a temporary folder.
 */
#include <gif_lib.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "support/files.hpp"

namespace {

using quillmark::testing::read_file;

// Both lists are in file order, with one code size for each image and one label for each
// extension.
struct Blocks {
    std::vector<int> min_code_sizes;
    std::vector<uint8_t> extension_labels;
};

// Walks the file's blocks by hand, for the facts the decoder does not report.
Blocks walk(const std::string& gif) {
    Blocks blocks;
    // The 6-byte signature and the 7-byte screen descriptor come first. The descriptor's flags are
    // at offset 10, so the input must be at least 13 bytes long.
    size_t at = 13;
    auto skip_table = [&](uint8_t flags) {
        // The top bit says that a colour table follows, and the low three bits give its size: 7
        // means 3 << 8 = 768 bytes, which is 256 colours.
        if (flags & 0x80) at += 3u << ((flags & 7) + 1);
    };
    // Each sub-block is a length byte and that many bytes of data, and a zero length ends the
    // chain. The cast matters where char is signed: a length of 255 would read as -1 and the loop
    // would stand still.
    auto skip_sub_blocks = [&] {
        while (at < gif.size() && gif[at] != 0) at += static_cast<uint8_t>(gif[at]) + 1;
        ++at;
    };
    skip_table(static_cast<uint8_t>(gif[10]));
    while (at < gif.size()) {
        auto kind = static_cast<uint8_t>(gif[at]);
        if (kind == 0x3B) break;
        if (kind == 0x21) {
            blocks.extension_labels.push_back(static_cast<uint8_t>(gif[at + 1]));
            // Passes the introducer and the label; the rest of an extension is a plain chain of
            // sub-blocks.
            at += 2;
            skip_sub_blocks();
        } else if (kind == 0x2C) {
            // The flags are the last of the image descriptor's 10 bytes. An optional local colour
            // table follows, then the code size byte, then the data.
            uint8_t flags = static_cast<uint8_t>(gif[at + 9]);
            at += 10;
            skip_table(flags);
            blocks.min_code_sizes.push_back(static_cast<uint8_t>(gif[at]));
            ++at;
            skip_sub_blocks();
        } else {
            ADD_FAILURE() << "unexpected block " << int(kind) << " at " << at;
            break;
        }
    }
    return blocks;
}

struct Expected {
    // googletest finds this overload by argument type and prints the file name for the parameter.
    friend void PrintTo(const Expected& e, std::ostream* out) { *out << e.file; }
    const char* file;
    int frames;
    int lowest, highest;  // field grey components at the corners of the first picture
};

class LogoAnimation : public ::testing::TestWithParam<Expected> {};

TEST_P(LogoAnimation, FollowsTheFormat) {
    const Expected& expected = GetParam();
    std::string path = std::string(PAGES_DIST) + "/" + expected.file;
    int error = 0;
    GifFileType* gif = DGifOpenFileName(path.c_str(), &error);
    ASSERT_TRUE(gif) << GifErrorString(error);
    // Loads every frame with its extension blocks into `SavedImages`, which the loop below reads.
    ASSERT_EQ(DGifSlurp(gif), GIF_OK);
    EXPECT_EQ(gif->SWidth, 864);
    EXPECT_EQ(gif->SHeight, 864);
    ASSERT_TRUE(gif->SColorMap);
    EXPECT_EQ(gif->SColorMap->ColorCount, 256);
    EXPECT_FALSE(gif->SColorMap->SortFlag);
    EXPECT_EQ(gif->SColorResolution, 8);
    EXPECT_EQ(gif->SBackGroundColor, 255);
    EXPECT_EQ(gif->AspectByte, 49);
    ASSERT_EQ(gif->ImageCount, expected.frames);

    int loops = 0, total_delay = 0;
    for (int i = 0; i < gif->ImageCount; ++i) {
        const SavedImage& frame = gif->SavedImages[i];
        for (int e = 0; e < frame.ExtensionBlockCount; ++e) {
            const ExtensionBlock& block = frame.ExtensionBlocks[e];
            if (block.Function == APPLICATION_EXT_FUNC_CODE && block.ByteCount == 11 &&
                std::memcmp(block.Bytes, "NETSCAPE2.0", 11) == 0) {
                ++loops;
                // giflib stores the data after the application header as the next block. It holds
                // the byte 1 and a 16-bit repeat count, low byte first, where 0 means repeat for
                // ever.
                ASSERT_EQ(frame.ExtensionBlocks[e + 1].ByteCount, 3);
                EXPECT_EQ(frame.ExtensionBlocks[e + 1].Bytes[0], 1);
                EXPECT_EQ(frame.ExtensionBlocks[e + 1].Bytes[1], 0);
                EXPECT_EQ(frame.ExtensionBlocks[e + 1].Bytes[2], 0);
            }
        }
        GraphicsControlBlock control;
        // Fails for a frame without a control block, so every frame must bring its own.
        ASSERT_EQ(DGifSavedExtensionToGCB(gif, i, &control), GIF_OK) << i;
        EXPECT_EQ(control.DisposalMode, DISPOSE_DO_NOT) << i;
        EXPECT_FALSE(control.UserInputFlag) << i;
        EXPECT_EQ(control.TransparentColor, 255) << i;
        // Delays are in hundredths of a second, and 3 + 4 + 3 makes three frames last exactly a
        // tenth of a second.
        const int delays[] = {3, 4, 3};
        EXPECT_EQ(control.DelayTime, delays[i % 3]) << i;
        total_delay += control.DelayTime;

        const GifImageDesc& desc = frame.ImageDesc;
        EXPECT_FALSE(desc.Interlace) << i;
        size_t pixels = static_cast<size_t>(desc.Width) * desc.Height;
        if (i == 0) {
            EXPECT_EQ(desc.Left, 0);
            EXPECT_EQ(desc.Top, 0);
            EXPECT_EQ(desc.Width, 864);
            EXPECT_EQ(desc.Height, 864);
            ASSERT_TRUE(desc.ColorMap);
            ASSERT_EQ(desc.ColorMap->ColorCount, 256);
            EXPECT_EQ(std::memcmp(desc.ColorMap->Colors, gif->SColorMap->Colors,
                                  256 * sizeof(GifColorType)),
                      0);
            // Index 255 is the transparent one, so the opening frame must not use it.
            EXPECT_EQ(std::count(frame.RasterBits, frame.RasterBits + pixels, 255), 0)
                << "the first frame is opaque";
            // The raster is stored row by row, so the corners are at 0, 863, 863 * 864 = 745632
            // and 746495.
            for (size_t corner :
                 {size_t{0}, size_t{863}, size_t{863} * 864, size_t{864} * 864 - 1}) {
                GifColorType color = gif->SColorMap->Colors[frame.RasterBits[corner]];
                EXPECT_EQ(color.Red, color.Green);
                EXPECT_EQ(color.Green, color.Blue);
                EXPECT_GE(color.Red, expected.lowest);
                EXPECT_LE(color.Red, expected.highest);
            }
        } else if (i % 6 == 0) {
            // Every sixth frame redraws a part of the picture with the global palette. With 60
            // frames that makes 10 pictures, the opening one included.
            EXPECT_FALSE(desc.ColorMap) << i;
            EXPECT_GE(desc.Width, 466) << i;
            EXPECT_LE(desc.Width, 618) << i;
            EXPECT_GE(desc.Height, 622) << i;
            EXPECT_LE(desc.Height, 735) << i;
            EXPECT_LE(desc.Left + desc.Width, 864);
            EXPECT_LE(desc.Top + desc.Height, 864);
        } else {
            // The frames between are one transparent pixel in the last corner. As earlier frames
            // are left in place, they change nothing on screen and only take up time.
            EXPECT_EQ(desc.Left, 863) << i;
            EXPECT_EQ(desc.Top, 863) << i;
            EXPECT_EQ(desc.Width, 1) << i;
            EXPECT_EQ(desc.Height, 1) << i;
            EXPECT_EQ(frame.RasterBits[0], 255) << i;
        }
    }
    EXPECT_EQ(loops, 1);
    // 60 frames give 200, or two seconds, and 54 give 180. The frame count must be a multiple of
    // three.
    EXPECT_EQ(total_delay, expected.frames / 3 * 10);
    DGifCloseFile(gif, &error);

    std::string bytes = read_file(path);
    EXPECT_EQ(bytes.substr(0, 6), "GIF89a");
    Blocks blocks = walk(bytes);
    // One entry per frame, so this also confirms the frame count without the decoder.
    EXPECT_EQ(blocks.min_code_sizes, std::vector<int>(expected.frames, 8));
    for (uint8_t label : blocks.extension_labels) {
        EXPECT_TRUE(label == 0xF9 || label == 0xFF) << "extension " << int(label);
    }
    size_t size = std::filesystem::file_size(path);
    EXPECT_GT(size, 600'000u);
    EXPECT_LT(size, 1'100'000u);
}

INSTANTIATE_TEST_SUITE_P(Files, LogoAnimation,
                         ::testing::Values(Expected{"white.gif", 60, 240, 255},
                                           Expected{"black.gif", 54, 17, 25}),
                         [](const auto& test) {
                             // Test names may not contain a dot, and both file names have five
                             // letters before theirs.
                             return std::string(test.param.file).substr(0, 5);
                         });

TEST(LogoAnimation, TheGeneratorReproducesTheCommittedFiles) {
    auto folder =
        std::filesystem::temp_directory_path() / ("logo-gifs-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    std::string command = std::string(MAKE_LOGO_GIFS) + " " + folder.string();
    // Stops here if the generator fails, as its files may then not exist.
    ASSERT_EQ(std::system(command.c_str()), 0);
    for (const char* file : {"white.gif", "black.gif"}) {
        EXPECT_TRUE(read_file((folder / file).string()) ==
                    read_file(std::string(PAGES_DIST) + "/" + file))
            << file;
    }
    std::filesystem::remove_all(folder);
}

}  // namespace
