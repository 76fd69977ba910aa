// The program as a distribution meets it: `cmake --install` into a staging folder, the desktop
// entry, the AppStream metadata and the icons it installs, and the Debian package.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <glib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "config/icon.hpp"
#include "product/product.hpp"
#include "support/command.hpp"

namespace quillmark::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Installs the build into temporary folders with CMake and checks what lands there: first the
// exact list of files under three prefixes, then the contents of one installation under /usr. The
// fixture makes that installation before its first test and shares it among its tests, which read
// it and must leave it unchanged. Expected and found files are both written as absolute paths
// without the staging folder, so the two sets compare directly. The icon tests decode the
// installed pictures and compare pixels, in the end against the image that
// config::default_window_icon returns.
const std::string kId(product::kIdentifier);
constexpr auto kIconSizes = product::kIconSizes;

// What an installation under `prefix` holds, relative to the root.
std::set<std::string> expected_files(const std::string& prefix) {
    std::set<std::string> files{
        prefix + "/bin/quillmark",
        prefix + "/share/applications/" + kId + ".desktop",
        prefix + "/share/metainfo/" + kId + ".metainfo.xml",
        prefix + "/share/icons/hicolor/scalable/apps/" + kId + ".svg",
        prefix + "/share/doc/quillmark/copyright",
        prefix + "/share/doc/quillmark/changelog.gz",
        prefix + "/share/man/man1/quillmark.1.gz",
    };
    // One PNG for each size the product lists: 32 gives prefix/share/icons/hicolor/32x32/apps/ and
    // the identifier with .png. A size added to that list is expected here without a change to
    // this test.
    for (int size : kIconSizes) {
        std::string folder = std::to_string(size) + "x" + std::to_string(size);
        files.insert(prefix + "/share/icons/hicolor/" + folder + "/apps/" + kId + ".png");
    }
    return files;
}

// Drops the staging folder from each path and puts a slash in front: with root /tmp/a, the file
// /tmp/a/usr/bin/quillmark becomes /usr/bin/quillmark, the form expected_files uses. Folders are
// left out, so an empty folder goes unnoticed.
std::set<std::string> files_under(const fs::path& root) {
    std::set<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (!entry.is_directory())
            files.insert("/" + entry.path().lexically_relative(root).string());
    }
    return files;
}

// Installs the build into a staging folder, as a packager does.
void install(const fs::path& destdir, const std::string& prefix) {
    // CMake puts DESTDIR in front of the prefix when it writes, so the files land in destdir +
    // prefix and the real /usr is not touched. The prefix itself stays the one the installed
    // program would have.
    CommandRun result = run_command({CMAKE_COMMAND, "--install", BUILD_DIR, "--prefix", prefix},
                                    {{"DESTDIR", destdir.string()}});
    // A fatal assertion returns from this function alone, which is why it returns void; the caller
    // carries on after a failure.
    ASSERT_EQ(result.status, 0) << result.output;
}

// Owns one installation for the whole suite, since installing anew for every test would only
// repeat the same work. The folder is created and deleted by the suite's hooks, so at() may be
// used only between them.
class Installed : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        s_root = new TemporaryFolder;
        install(s_root->path(), "/usr");
    }
    static void TearDownTestSuite() {
        delete s_root;
        s_root = nullptr;
    }
    // Joins as strings on purpose: the argument starts with a slash, and the path operator / would
    // let an absolute right-hand side replace the root, leading the tests to the system's own
    // files.
    static fs::path at(const std::string& path) { return s_root->path().string() + path; }
    static TemporaryFolder* s_root;
};
TemporaryFolder* Installed::s_root = nullptr;

TEST(Install, ListsExactlyTheExpectedFilesUnderAnyPrefix) {
    for (const char* prefix : {"/usr", "/usr/local", "/opt/quillmark"}) {
        SCOPED_TRACE(prefix);
        // A new folder for each prefix, so that files of an earlier round cannot show up as extras
        // in the comparison of whole sets.
        TemporaryFolder root;
        install(root.path(), prefix);
        EXPECT_EQ(files_under(root.path()), expected_files(prefix));
        auto mode = fs::status(root.path().string() + prefix + "/bin/quillmark").permissions();
        EXPECT_NE(mode & fs::perms::others_exec, fs::perms::none);
    }
}

TEST_F(Installed, TheDesktopEntryAndTheMetadataValidate) {
    CommandRun desktop =
        run_command({"desktop-file-validate", at("/usr/share/applications/" + kId + ".desktop")});
    EXPECT_EQ(desktop.status, 0) << desktop.output;
    // The validator can print warnings and hints and still end with 0, so its output must be empty
    // as well.
    EXPECT_EQ(desktop.output, "");
    // Without network access the result does not depend on whether the addresses in the metadata
    // can be reached.
    CommandRun metainfo = run_command({"appstreamcli", "validate", "--no-net", "--pedantic",
                                       at("/usr/share/metainfo/" + kId + ".metainfo.xml")});
    EXPECT_EQ(metainfo.status, 0) << metainfo.output;
}

TEST_F(Installed, TheDesktopEntryNamesTheProgramItsIconAndItsWindowClass) {
    GKeyFile* file = g_key_file_new();
    std::string path = at("/usr/share/applications/" + kId + ".desktop");
    ASSERT_TRUE(g_key_file_load_from_file(file, path.c_str(), G_KEY_FILE_NONE, nullptr));
    // Copies the value so that GLib's string can be freed at once. A missing key becomes
    // "<absent>", which lets the table below also demand that NoDisplay and TryExec are not set.
    auto value = [&](const char* key) {
        char* text = g_key_file_get_string(file, "Desktop Entry", key, nullptr);
        std::string result = text ? text : "<absent>";
        g_free(text);
        return result;
    };
    struct Case {
        const char* key;
        std::string value;
    } cases[] = {
        {"Type", "Application"},   {"Name", std::string(product::kName)},
        {"Exec", "quillmark"},     {"Icon", kId},
        {"Terminal", "false"},     {"StartupNotify", "true"},
        {"StartupWMClass", kId},   {"Categories", "Office;"},
        {"NoDisplay", "<absent>"}, {"TryExec", "<absent>"},
    };
    for (const auto& c : cases) EXPECT_EQ(value(c.key), c.value) << c.key;
    g_key_file_free(file);
}

TEST_F(Installed, TheMetadataNamesTheApplicationAndItsLaunchable) {
    std::ifstream in(at("/usr/share/metainfo/" + kId + ".metainfo.xml"));
    std::stringstream text;
    text << in.rdbuf();
    const std::string name(product::kName), version(product::kVersion);
    // Pieces of text looked for anywhere in the file, not a parsed document. Some stop early on
    // purpose: the release piece ends after the version's closing quote, so further attributes may
    // follow it.
    const std::string parts[] = {
        "<component type=\"desktop-application\">",
        "<id>" + kId + "</id>",
        "<name>" + name + "</name>",
        "<summary>",
        "<description>",
        "<launchable type=\"desktop-id\">" + kId + ".desktop</launchable>",
        "<release version=\"" + version + "\"",
        "<content_rating type=\"oars-1.1\"/>",
        "<metadata_license>CC0-1.0</metadata_license>",
        "<project_license>",
    };
    for (const std::string& part : parts) {
        EXPECT_NE(text.str().find(part), std::string::npos) << part;
    }
}

// A negative size keeps the file's own size; otherwise the picture is scaled to fit a square of
// that size. On failure it records the reason and returns null, so callers assert the result
// before use. The caller owns the reference and must release it.
GdkPixbuf* load(const fs::path& path, int size = -1) {
    GError* error = nullptr;
    GdkPixbuf* pixbuf = size < 0
                            ? gdk_pixbuf_new_from_file(path.c_str(), &error)
                            : gdk_pixbuf_new_from_file_at_size(path.c_str(), size, size, &error);
    EXPECT_TRUE(pixbuf) << path << ": " << (error ? error->message : "");
    if (error) g_error_free(error);
    return pixbuf;
}

// Red, green, blue of the pixel at (x, y).
std::array<int, 3> pixel(GdkPixbuf* pixbuf, int x, int y) {
    // Rows may be padded and pixels may carry alpha, so the offset uses the row stride and channel
    // count from the pixbuf: with a stride of 96 and 3 channels, (2, 1) starts at byte 96 + 6 =
    // 102. Nothing checks the bounds, so the position must lie inside the picture.
    const guchar* at = gdk_pixbuf_read_pixels(pixbuf) + y * gdk_pixbuf_get_rowstride(pixbuf) +
                       x * gdk_pixbuf_get_n_channels(pixbuf);
    return {at[0], at[1], at[2]};
}

TEST_F(Installed, ThePngIconsDecodeAtTheirSizesAndShowTheMark) {
    const std::array<int, 3> field{0xFA, 0x00, 0x19}, mark{0x7A, 0x00, 0x12};
    for (int size : kIconSizes) {
        SCOPED_TRACE(size);
        std::string folder = std::to_string(size) + "x" + std::to_string(size);
        GdkPixbuf* icon = load(at("/usr/share/icons/hicolor/" + folder + "/apps/" + kId + ".png"));
        ASSERT_TRUE(icon);
        EXPECT_EQ(gdk_pixbuf_get_width(icon), size);
        EXPECT_EQ(gdk_pixbuf_get_height(icon), size);
        // All four corners must have the field's colour, so the background reaches the edges of
        // the square.
        for (auto [x, y] : {std::pair{0, 0}, {size - 1, 0}, {0, size - 1}, {size - 1, size - 1}})
            EXPECT_EQ(pixel(icon, x, y), field);
        // Half-way down, the chevron's point is mark and its notch field, at every size.
        EXPECT_EQ(pixel(icon, size * 21 / 32, size / 2), mark);
        // The positions are fractions of the size in 32nds, rounded down: at 32 pixels the point
        // is read at (21, 16) and the notch at (14, 16); at 48 they would be (31, 24) and (21,
        // 24).
        EXPECT_EQ(pixel(icon, size * 14 / 32, size / 2), field) << "the notch of the chevron";
        g_object_unref(icon);
    }
}

// The 32-pixel PNG is the window icon itself, and the SVG is the same drawing.
TEST_F(Installed, TheIconsAreTheWindowIconsDrawing) {
    const config::RgbaImage window_icon = config::default_window_icon();
    GdkPixbuf* png = load(at("/usr/share/icons/hicolor/32x32/apps/" + kId + ".png"));
    GdkPixbuf* svg = load(at("/usr/share/icons/hicolor/scalable/apps/" + kId + ".svg"), 32);
    ASSERT_TRUE(png && svg);
    // The loops below read 32 columns, so a smaller picture has to stop the test here.
    ASSERT_EQ(gdk_pixbuf_get_width(svg), 32);
    int largest = 0;
    double total = 0;
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 32; ++x) {
            // Four bytes a pixel, row after row: (2, 1) starts at (32 + 2) * 4 = 136. The alpha
            // byte is not compared.
            const uint8_t* expected = &window_icon.rgba[(y * 32 + x) * 4];
            auto from_png = pixel(png, x, y);
            auto from_svg = pixel(svg, x, y);
            for (int c = 0; c < 3; ++c) {
                // The PNG must match exactly. The assertion ends the test at the first difference
                // instead of reporting up to 3072 of them.
                ASSERT_EQ(from_png[c], expected[c]) << x << "," << y;
                int difference = std::abs(from_svg[c] - expected[c]);
                largest = std::max(largest, difference);
                total += difference;
            }
        }
    }
    // Only the edges' smoothing differs between the two renderers.
    EXPECT_LT(largest, 40);
    // The mean over 32 * 32 * 3 = 3072 colour values, so the differences must add up to less than
    // 4608. The limit on the largest catches one wrong spot; the mean catches a small error spread
    // over the whole drawing.
    EXPECT_LT(total / (32 * 32 * 3), 1.5);
    g_object_unref(png);
    g_object_unref(svg);
}

}  // namespace
}  // namespace quillmark::testing
