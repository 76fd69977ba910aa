#include <gtest/gtest.h>

#include <algorithm>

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

    auto full = SemanticVersion::parse("1.20.3-rc.1+build.5");
    ASSERT_TRUE(full);
    EXPECT_EQ(*full, (SemanticVersion{1, 20, 3, "rc.1", "build.5"}));
    EXPECT_EQ(full->to_string(), "1.20.3-rc.1+build.5");

    for (const char* bad : {"", "0.1", "0.1.0.0", "01.1.0", "0.1.x", "0.1.0-", "0.1.0-01", "0.1.0+",
                            "0.1.0-a..b", " 0.1.0", "18446744073709551616.0.0"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(SemanticVersion::parse(bad));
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

// The build's facts reach the program through the context, and the pages it ships with.
TEST(Context, CarriesTheProductsFactsAndItsPages) {
    Context context = app::compiled_context("https://quillmark.app/");
    const Configuration& config = context.config;
    EXPECT_EQ(config.product_name, product::kName);
    EXPECT_EQ(config.version, product::kVersion);
    EXPECT_EQ(config.identifier, product::kIdentifier);
    EXPECT_EQ(context.package.name, product::kName);
    EXPECT_EQ(context.package.version, SemanticVersion::parse(product::kVersion));
    EXPECT_EQ(context.package.version.to_string(), product::kVersion);
    EXPECT_EQ(context.package.description, product::kDescription);
    EXPECT_EQ(context.page_store, &pages::PageStore::compiled());
    RgbaImage icon = default_window_icon();
    EXPECT_TRUE(std::equal(context.default_window_icon.rgba.begin(),
                           context.default_window_icon.rgba.end(), icon.rgba.begin(),
                           icon.rgba.end()));
    EXPECT_FALSE(context.app_icon);
}

// What the bridge and the pages are given: the page bridge of the hosted application's kind,
// its prototypes left alone, and no policy or header of the configuration's own over the pages.
TEST(Context, GivesThePagesTheBridgeAndNoPolicyOfItsOwn) {
    const auto& security = app::compiled_context("https://quillmark.app/").config.app.security;
    EXPECT_EQ(security.bridge_pattern, "brownfield");
    EXPECT_FALSE(security.freeze_prototype);
    EXPECT_FALSE(security.content_security_policy);
    EXPECT_FALSE(security.dev_content_security_policy);
    EXPECT_FALSE(security.forbid_policy_modification);
    EXPECT_FALSE(security.extra_response_headers);
}

// The configuration format has more than the program acts on; the shipped one asks for none of
// it, so that nothing it names goes unheeded (no plugin, tray icon, capability, development
// address, local file access or script of its own).
TEST(Context, AsksForNothingTheProgramDoesNotDo) {
    Context context = app::compiled_context("https://quillmark.app/");
    const Configuration& config = context.config;
    EXPECT_FALSE(config.schema);
    EXPECT_FALSE(config.main_program_name);
    EXPECT_TRUE(config.plugins.empty());
    EXPECT_FALSE(config.app.tray_icon);
    EXPECT_FALSE(config.app.security.local_file_access.enabled);
    EXPECT_TRUE(config.app.security.capabilities.empty());
    EXPECT_FALSE(config.build.dev_url);
    EXPECT_FALSE(context.global_scripts);
}

// The splash window from the local pages, then the main window on the hosted address it was
// built for, hidden until the reveal; the labels are the ones the build checks the permission
// data against.
TEST(Context, ShipsTheSplashThenTheHiddenMainWindow) {
    Context context = app::compiled_context("https://example.test/app/");
    const auto& windows = context.config.app.windows;
    ASSERT_EQ(windows.size(), product::kWindowLabels.size());
    for (size_t i = 0; i < windows.size(); ++i) {
        SCOPED_TRACE(windows[i].label);
        EXPECT_EQ(windows[i].label, product::kWindowLabels[i]);
        EXPECT_EQ(windows[i].title, product::kName);
        EXPECT_TRUE(windows[i].center);
    }

    const WindowDefinition& splash = windows[0];
    EXPECT_EQ(splash.label, product::kSplashLabel);
    ASSERT_TRUE(std::holds_alternative<AppPath>(splash.url));
    EXPECT_TRUE(context.page_store->get("/" + std::get<AppPath>(splash.url).path))
        << "the splash page is not among the local pages";
    EXPECT_EQ(std::get<AppPath>(splash.url).path, "splash.html");
    EXPECT_EQ(splash.width, 360);
    EXPECT_EQ(splash.height, 360);
    EXPECT_FALSE(splash.resizable);
    EXPECT_FALSE(splash.decorations);
    EXPECT_TRUE(splash.always_on_top);
    EXPECT_TRUE(splash.visible);
    // The zoom keys and items zoom the hosted application, never the splash window.
    EXPECT_FALSE(splash.zoom_hotkeys_enabled);

    const WindowDefinition& main = windows[1];
    EXPECT_EQ(main.label, product::kMainLabel);
    ASSERT_TRUE(std::holds_alternative<ExternalAddress>(main.url));
    EXPECT_EQ(std::get<ExternalAddress>(main.url).url,
              *parse_absolute_url("https://example.test/app/"));
    EXPECT_EQ(main.width, 1280);
    EXPECT_EQ(main.height, 832);
    EXPECT_EQ(main.min_width, 960);
    EXPECT_EQ(main.min_height, 600);
    EXPECT_TRUE(main.resizable);
    EXPECT_TRUE(main.decorations);
    EXPECT_FALSE(main.always_on_top);
    EXPECT_FALSE(main.visible);
    EXPECT_TRUE(main.zoom_hotkeys_enabled);
    EXPECT_EQ(std::get<ExternalAddress>(
                  app::compiled_context("https://quillmark.app/").config.app.windows[1].url)
                  .url.path,
              "/");
}

TEST(Context, RefusesAHostedAddressThatIsNotAbsoluteHttp) {
    for (const char* bad : {"quillmark.app", "ftp://quillmark.app/", "https://", ""}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(app::compiled_context(bad), std::runtime_error);
    }
}

}  // namespace
}  // namespace quillmark::config
