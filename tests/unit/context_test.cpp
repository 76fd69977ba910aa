/*
 * Checks the values built into the program: how versions are parsed and printed, the pixels of the
 * fallback window icon, and the configuration that compiled_context makes from a hosted address.
 * The address is passed in by the caller, and a bad one must throw instead of yielding a context.
 * The two windows are compared as whole definitions, in order, and their labels are matched
 * against the product's own list.
 */
#include <gtest/gtest.h>

#include "app/compiled_context.hpp"
#include "pages/page_store.hpp"
#include "product/product.hpp"

namespace quillmark::config {
namespace {

TEST(SemanticVersion, ParsesAndRejects) {
    auto version = SemanticVersion::parse("0.1.0");
    ASSERT_TRUE(version);
    EXPECT_EQ(*version, (SemanticVersion{0, 1, 0, "", ""}));
    EXPECT_EQ(version->to_string(), "0.1.0");

    // The first hyphen opens the pre-release part and the plus sign the build part. Neither sign
    // is stored in the fields, so to_string has to put them back for the text to come out
    // unchanged.
    auto full = SemanticVersion::parse("1.20.3-rc.1+build.5");
    ASSERT_TRUE(full);
    EXPECT_EQ(*full, (SemanticVersion{1, 20, 3, "rc.1", "build.5"}));
    EXPECT_EQ(full->to_string(), "1.20.3-rc.1+build.5");

    // Covers too few and too many numbers, leading zeros (in a numeric pre-release part too, as in
    // "01"), parts left empty after a hyphen, a plus or a dot, and a leading space. The last
    // number is 2 to the power 64, one more than an unsigned 64-bit integer can hold, so it must
    // be refused and not wrapped to zero.
    for (const char* bad : {"", "0.1", "0.1.0.0", "01.1.0", "0.1.x", "0.1.0-", "0.1.0-01", "0.1.0+",
                            "0.1.0-a..b", " 0.1.0", "18446744073709551616.0.0"}) {
        EXPECT_FALSE(SemanticVersion::parse(bad)) << bad;
    }
}

TEST(DefaultWindowIcon, IsTheMarkOnTheRedField) {
    RgbaImage icon = default_window_icon();
    ASSERT_EQ(icon.width, 32u);
    ASSERT_EQ(icon.height, 32u);
    // 32 by 32 pixels of four bytes each make 4096. The check is an assertion because the pixel
    // lookups below index the buffer without any check of their own.
    ASSERT_EQ(icon.rgba.size(), 4096u);
    // Rows lie one after another from the top, four bytes to a pixel: (22, 16) starts at byte (16
    // * 32 + 22) * 4 = 2136.
    auto pixel = [&](uint32_t x, uint32_t y) { return &icon.rgba[(y * 32 + x) * 4]; };
    for (auto [x, y] : {std::pair{0u, 0u}, {31u, 0u}, {0u, 31u}, {31u, 31u}}) {
        const uint8_t* p = pixel(x, y);
        EXPECT_EQ(p[0], 0xFA);
        EXPECT_EQ(p[1], 0x00);
        EXPECT_EQ(p[2], 0x19);
        EXPECT_EQ(p[3], 0xFF);
    }
    // Red alone tells the mark from the field: the field has 0xFA there, so a value below 0xA0 can
    // only belong to the darker mark. Every pixel must be opaque as well.
    size_t dark = 0;
    for (size_t i = 0; i < icon.rgba.size(); i += 4) {
        EXPECT_EQ(icon.rgba[i + 3], 0xFF);
        if (icon.rgba[i] < 0xA0) ++dark;
    }
    // The chevron covers a fair part of the middle and its right point sits right of centre.
    EXPECT_GT(dark, 100u);
    // The upper bound, out of 1024 pixels, catches a mark that floods the field; the three points
    // on row 16 then fix where it lies.
    EXPECT_LT(dark, 400u);
    EXPECT_LT(pixel(22, 16)[0], 0xA0);
    EXPECT_EQ(pixel(4, 16)[0], 0xFA);
    EXPECT_EQ(pixel(28, 16)[0], 0xFA);
}

TEST(Context, HoldsTheShippedConfiguration) {
    Context context = app::compiled_context("https://quillmark.app/");
    const Configuration& config = context.config;
    EXPECT_EQ(config.product_name, product::kName);
    EXPECT_EQ(config.version, product::kVersion);
    EXPECT_EQ(config.identifier, product::kIdentifier);
    EXPECT_FALSE(config.schema);
    EXPECT_FALSE(config.main_program_name);
    EXPECT_TRUE(config.plugins.empty());
    EXPECT_FALSE(config.app.tray_icon);
    EXPECT_FALSE(config.app.security.content_security_policy);
    EXPECT_FALSE(config.app.security.dev_content_security_policy);
    EXPECT_FALSE(config.app.security.freeze_prototype);
    EXPECT_FALSE(config.app.security.forbid_policy_modification);
    EXPECT_FALSE(config.app.security.local_file_access.enabled);
    EXPECT_EQ(config.app.security.bridge_pattern, "brownfield");
    EXPECT_TRUE(config.app.security.capabilities.empty());
    EXPECT_FALSE(config.app.security.extra_response_headers);
    // The frontend setting can hold more than one kind of value. std::get throws if it holds
    // something other than a string, so the kind is checked along with the text.
    EXPECT_EQ(std::get<std::string>(config.build.frontend), "../dist");
    EXPECT_FALSE(config.build.dev_url);
    EXPECT_FALSE(config.bundle.publisher);
    EXPECT_FALSE(config.bundle.copyright);
    EXPECT_EQ(config.bundle.icons.size(), 5u);
    EXPECT_EQ(config.bundle.minimum_system_version, "10.13");

    EXPECT_EQ(context.package.name, product::kName);
    EXPECT_EQ(context.package.version, SemanticVersion::parse(product::kVersion));
    EXPECT_EQ(context.package.version.to_string(), product::kVersion);
    EXPECT_EQ(context.package.authors, "");
    EXPECT_EQ(context.package.description, product::kDescription);
    EXPECT_EQ(context.package.program_package_name, "quill-mark-desktop");
    // Compares addresses: the context must point at the one compiled store, not at an equal copy.
    EXPECT_EQ(context.page_store, &pages::PageStore::compiled());
    EXPECT_EQ(context.default_window_icon.rgba.size(), 4096u);
    EXPECT_FALSE(context.app_icon);
    EXPECT_FALSE(context.global_scripts);
}

TEST(Context, ShipsTheSplashThenTheHiddenMainWindow) {
    Context context = app::compiled_context("https://quillmark.app/");
    const auto& windows = context.config.app.windows;
    ASSERT_EQ(windows.size(), 2u);

    // Starts from a default definition and sets only what the splash window changes. A field that
    // is not set here is thereby expected to keep its default.
    WindowDefinition splash;
    splash.label = product::kSplashLabel;
    splash.url = AppPath{"splash.html"};
    splash.title = product::kName;
    splash.width = splash.height = 360;
    splash.center = true;
    splash.resizable = false;
    splash.decorations = false;
    splash.always_on_top = true;
    EXPECT_EQ(windows[0], splash);

    WindowDefinition main;
    main.label = product::kMainLabel;
    main.url = ExternalAddress{*parse_absolute_url("https://quillmark.app/")};
    main.title = product::kName;
    main.width = 1280;
    main.height = 832;
    main.min_width = 960;
    main.min_height = 600;
    main.center = true;
    // The window has to start hidden, since the splash is the one shown first.
    main.visible = false;
    // The zoom keys and items zoom the hosted application, never the splash window.
    main.zoom_hotkeys_enabled = true;
    EXPECT_EQ(windows[1], main);
    EXPECT_EQ(std::get<ExternalAddress>(windows[1].url).url.path, "/");

    // The build checks the permission data against these labels: they are the configuration's.
    ASSERT_EQ(windows.size(), product::kWindowLabels.size());
    // Compared place by place, so the order of the labels counts as well as their spelling.
    for (size_t i = 0; i < windows.size(); ++i)
        EXPECT_EQ(windows[i].label, product::kWindowLabels[i]);
}

TEST(Context, RefusesAHostedAddressThatIsNotAbsoluteHttp) {
    // In turn: no scheme, a scheme other than http or https, no host, and nothing at all.
    for (const char* bad : {"quillmark.app", "ftp://quillmark.app/", "https://", ""}) {
        EXPECT_THROW(app::compiled_context(bad), std::runtime_error) << bad;
    }
}

}  // namespace
}  // namespace quillmark::config
