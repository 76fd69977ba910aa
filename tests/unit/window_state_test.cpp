#include "shell/window_state/window_state.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "support/temporary_folder.hpp"

// What is kept of the main window between runs: the ladder the zoom items step through, the key
// file's reading and writing, and the bounds of a restored size.
namespace quillmark::testing {
namespace {

using shell::KeptWindow;
using shell::WindowSize;

TEST(ZoomLadder, StepsThroughABrowsersLevelsAndStopsAtItsEnds) {
    struct Case {
        double level, in, out;
    };
    std::vector<Case> cases = {
        {1.0, 1.1, 0.9},  {1.1, 1.2, 1.0}, {0.67, 0.8, 0.5}, {0.6700001, 0.8, 0.5},
        {0.3, 0.5, 0.3},  {3.0, 3.0, 2.4}, {1.05, 1.1, 1.0}, {2.9, 3.0, 2.4},
        {0.31, 0.5, 0.3}, {0.1, 0.3, 0.1}, {5.0, 5.0, 3.0},
    };
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(shell::zoom_in(c.level), c.in) << c.level;
        EXPECT_DOUBLE_EQ(shell::zoom_out(c.level), c.out) << c.level;
    }
    EXPECT_DOUBLE_EQ(shell::kZoomLevels[0], 0.3);
    EXPECT_DOUBLE_EQ(shell::kZoomLevels[std::size(shell::kZoomLevels) - 1], 3.0);
}

// Whatever the file holds, reading it gives what can be used and the defaults for the rest.
TEST(KeptWindow, ReadsWhatItCanUseAndLeavesTheRestToTheDefaults) {
    struct Case {
        const char* name;
        std::string text;
        KeptWindow expected;
    };
    const KeptWindow none;
    const char binary[] =
        "\x7f"
        "ELF\x02\x01\x01\0\0\0 binary {[(\n\n";
    std::vector<Case> cases = {
        {"good",
         "[main]\nwidth=1100\nheight=700\nmaximized=true\nzoom=1.2\n",
         {WindowSize{1100, 700}, true, 1.2}},
        {"not maximised",
         "[main]\nwidth=1000\nheight=650\nmaximized=false\n",
         {WindowSize{1000, 650}, false, std::nullopt}},
        {"empty", "", none},
        {"another window's", "[splashscreen]\nwidth=1100\nheight=700\nzoom=2\n", none},
        {"garbage", std::string(binary, sizeof binary - 1), none},
        {"a NUL in a value",
         std::string("[main]\nwidth=11\0"
                     "00\nheight=700\n",
                     30),
         none},
        {"not a key file", "width=1100\nheight=700\n", none},
        {"words for numbers", "[main]\nwidth=wide\nheight=tall\nmaximized=perhaps\nzoom=big\n",
         none},
        {"huge numbers", "[main]\nwidth=99999999999999999999\nheight=4294967296\nzoom=1e308\n",
         none},
        {"larger than any window", "[main]\nwidth=32768\nheight=700\n", none},
        {"negative", "[main]\nwidth=-1100\nheight=-700\nzoom=-1\n", none},
        {"zero", "[main]\nwidth=0\nheight=0\nzoom=0\n", none},
        {"not a number", "[main]\nzoom=nan\n", none},
        {"infinite", "[main]\nzoom=inf\n", none},
        {"zoom beyond the ladder", "[main]\nzoom=3.5\n", none},
        {"zoom below the ladder", "[main]\nzoom=0.2\n", none},
        {"width alone", "[main]\nwidth=1100\nmaximized=true\n", {std::nullopt, true, {}}},
        {"truncated", "[main]\nwidth=1100\nhei", none},
        {"truncated in its group", "[ma", none},
        {"size and garbage", "[main]\nwidth=1100\nheight=700\n\x01\x02 not a line\n", none},
        {"repeated keys",
         "[main]\nwidth=1\nwidth=1200\nheight=800\n",
         {WindowSize{1200, 800}, false, {}}},
        {"the smallest", "[main]\nwidth=1\nheight=1\nzoom=0.3\n", {WindowSize{1, 1}, false, 0.3}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(shell::parse_kept_window(c.text, "main"), c.expected) << c.name;
}

// The largest file the program reads, of keys repeated over and over, and as many groups: read
// in one pass to the last value of each key.
TEST(KeptWindow, ALargeFileIsReadToItsLastValues) {
    std::string text = "[main]\n";
    while (text.size() < shell::kLargestKeptFile - 64) text += "width=1000\nheight=650\n";
    text += "width=1100\nheight=700\nzoom=1.5\n";
    EXPECT_EQ(shell::parse_kept_window(text, "main"),
              (KeptWindow{WindowSize{1100, 700}, false, 1.5}));
    std::string groups;
    for (int i = 0; groups.size() < shell::kLargestKeptFile; ++i)
        groups += "[group " + std::to_string(i) + "]\nwidth=1\n";
    groups += "[main]\nmaximized=true\n";
    EXPECT_EQ(shell::parse_kept_window(groups, "main"), (KeptWindow{std::nullopt, true, {}}));
}

TEST(KeptWindow, WhatIsWrittenReadsBackAsItWas) {
    std::vector<KeptWindow> cases = {
        {},
        {WindowSize{1280, 832}, false, 1.0},
        {WindowSize{960, 600}, true, 0.67},
        {WindowSize{32767, 32767}, true, 3.0},
        {std::nullopt, true, 1.33},
    };
    for (const KeptWindow& kept : cases) {
        std::string text = shell::format_kept_window(kept, "main");
        EXPECT_EQ(shell::parse_kept_window(text, "main"), kept) << text;
    }
}

TEST(KeptWindow, ARestoredSizeKeepsWithinTheMinimumAndTheWorkArea) {
    struct Case {
        WindowSize wanted;
        std::optional<WindowSize> work_area;
        WindowSize expected;
    };
    const WindowSize minimum{960, 600};
    std::vector<Case> cases = {
        {{1100, 700}, WindowSize{1920, 1050}, {1100, 700}},
        {{1100, 700}, std::nullopt, {1100, 700}},
        {{400, 300}, WindowSize{1920, 1050}, {960, 600}},
        {{3000, 2000}, WindowSize{1920, 1050}, {1920, 1050}},
        {{3000, 500}, WindowSize{1366, 740}, {1366, 600}},
        // A monitor smaller than the minimum: the minimum, which the window cannot go below.
        {{1280, 832}, WindowSize{800, 560}, {960, 600}},
        {{1280, 832}, WindowSize{0, 0}, {1280, 832}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(shell::bounded_window_size(c.wanted, minimum, c.work_area), c.expected)
            << c.wanted.width << "x" << c.wanted.height;
    }
}

// The file as the program finds it: anything but a file it can read gives the defaults, and a
// folder it cannot write to keeps nothing and says why.
TEST(KeptWindow, TheFileGivesTheDefaultsUnlessItIsAReadableFileOfThisProgram) {
    TemporaryFolder folder;
    const KeptWindow good{WindowSize{1100, 700}, true, 1.2};
    const std::string file = shell::kept_window_file(folder / "config/app.quillmark.desktop");
    EXPECT_TRUE(file.ends_with("/app.quillmark.desktop/window-state.ini"));

    EXPECT_EQ(shell::load_kept_window(file, "main"), KeptWindow{}) << "missing";
    ASSERT_EQ(shell::save_kept_window(file, "main", good), std::nullopt);
    EXPECT_EQ(shell::load_kept_window(file, "main"), good) << "written";
    // Written anew, by rename: no temporary file is left beside it.
    ASSERT_EQ(shell::save_kept_window(file, "main", KeptWindow{}), std::nullopt);
    EXPECT_EQ(shell::load_kept_window(file, "main"), KeptWindow{});
    EXPECT_EQ(
        std::distance(
            std::filesystem::directory_iterator(std::filesystem::path(file).parent_path()), {}),
        1);

    struct Case {
        const char* name;
        std::function<std::string()> make;  // gives the file's path
    };
    std::vector<Case> cases = {
        {"empty", [&] { return folder.write("empty.ini", ""); }},
        {"a directory",
         [&] {
             std::filesystem::create_directories(folder / "directory.ini");
             return folder / "directory.ini";
         }},
        {"too large",
         [&] {
             std::string text = shell::format_kept_window(good, "main");
             text += std::string(shell::kLargestKeptFile, '#');
             return folder.write("large.ini", text);
         }},
        {"a pipe nobody writes to",
         [&] {
             std::string path = folder / "pipe.ini";
             EXPECT_EQ(mkfifo(path.c_str(), 0600), 0);
             return path;
         }},
        {"a device", [] { return std::string("/dev/zero"); }},
        {"unreadable",
         [&] {
             std::string path =
                 folder.write("unreadable.ini", shell::format_kept_window(good, "main"));
             chmod(path.c_str(), 0);
             // Only where permissions bind: a superuser reads it, and rightly gets what it holds.
             return geteuid() == 0 ? folder / "missing.ini" : path;
         }},
    };
    for (const Case& c : cases)
        EXPECT_EQ(shell::load_kept_window(c.make(), "main"), KeptWindow{}) << c.name;

    // A directory in place of the file, a folder that is a file, and a folder without write
    // permission (where permissions bind) keep nothing and give the reason.
    std::filesystem::create_directories(folder / "taken/window-state.ini");
    folder.write("plain-file", "");
    std::filesystem::create_directories(folder / "read-only");
    chmod((folder / "read-only").c_str(), 0500);
    std::vector<std::string> unwritable = {folder / "taken/window-state.ini",
                                           folder / "plain-file/app/window-state.ini"};
    if (geteuid() != 0) unwritable.push_back(folder / "read-only/window-state.ini");
    for (const std::string& path : unwritable) {
        auto error = shell::save_kept_window(path, "main", good);
        ASSERT_TRUE(error) << path;
        EXPECT_FALSE(error->empty()) << path;
    }
    chmod((folder / "read-only").c_str(), 0700);
}

}  // namespace
}  // namespace quillmark::testing
