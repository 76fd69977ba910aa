#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <set>
#include <thread>

#include "support/files.hpp"
#include "support/loopback_server.hpp"
#include "support/program.hpp"
#include "support/temporary_folder.hpp"
#include "support/window_manager.hpp"
#include "support/x11_windows.hpp"

// What a person saves from the hosted application lands in their download folder: an export
// the page makes on their click, and an attachment they click; what the page starts on its own
// is never saved.
namespace quillmark::testing {
namespace {

using namespace std::chrono_literals;

// The left half of the page is the "Export" button, the right half a link to an attachment. As
// it loads, the page makes a download nobody asked for.
constexpr const char* kHostedPage = R"page(<!doctype html><title>hosted</title>
<body style="margin: 0">
<button id="export" style="position: fixed; left: 0; top: 0; width: 50%; height: 100%">Export</button>
<a href="/report" style="position: fixed; left: 50%; top: 0; width: 50%; height: 100%">report</a>
<script>
function hand(text, name) {
  const a = document.createElement('a');
  a.href = URL.createObjectURL(new Blob([text], {type: 'text/markdown'}));
  a.download = name;
  a.click();
}
document.getElementById('export').onclick = () => hand('# My words\n', 'note.md');
setTimeout(() => hand('nobody asked', 'unasked.md'), 0);
</script>)page";

std::set<std::string> names_in(const std::filesystem::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

TEST(Downloads, APersonsClicksSaveAnExportAndAnAttachmentAndNothingElse) {
    WindowManager window_manager;
    X11Display x11;
    TemporaryFolder home;
    const std::filesystem::path downloads = home.path() / "Downloads";
    std::filesystem::create_directories(downloads);
    home.write(".config/user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n");
    LoopbackServer server;
    server.set_page(kHostedPage);
    server.route("/report", "application/pdf", "%PDF-1.4 the report",
                 {"Content-Disposition: attachment; filename=\"Quarterly report.pdf\""});
    Program::Options options = hosted_at(server.url());
    options.home = home.path().string();
    Program program(QUILLMARK_TEST, {}, options);
    auto main = [&] { return mapped_main_window(x11, program.pid()); };
    ASSERT_TRUE(wait_until([&] { return main() && x11.has_focus(main()->id); }, 20s));
    TopLevel window = *main();

    x11.click(window.x + window.width / 4, window.y + window.height / 2, 1);
    EXPECT_TRUE(wait_until([&] { return names_in(downloads).count("note.md") > 0; }, 10s))
        << "the export was not saved";
    x11.click(window.x + window.width * 3 / 4, window.y + window.height / 2, 1);
    EXPECT_TRUE(
        wait_until([&] { return names_in(downloads).count("Quarterly report.pdf") > 0; }, 10s))
        << "the attachment was not saved";
    std::this_thread::sleep_for(500ms);  // for anything else to arrive
    EXPECT_EQ(names_in(downloads), (std::set<std::string>{"note.md", "Quarterly report.pdf"}));
    EXPECT_EQ(read_file((downloads / "note.md").string()), "# My words\n");
    EXPECT_EQ(read_file((downloads / "Quarterly report.pdf").string()), "%PDF-1.4 the report");
    // The page stayed where it was: the attachment took no window's place.
    ASSERT_TRUE(main());
    x11.press("ctrl+q");
    EXPECT_EQ(program.wait_exit(10s), 0);
    EXPECT_EQ(program.standard_error().find("CRITICAL"), std::string::npos)
        << program.standard_error();
}

}  // namespace
}  // namespace quillmark::testing
