// The Debian package: its control data, its files, and the program it installs, started the way
// the desktop starts it. On a throwaway machine (CI=true, as root) the package goes through apt
// for real and is purged again; elsewhere it is unpacked into a folder of the test's own.
#include <glib.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <sstream>

#include "product/product.hpp"
#include "support/command.hpp"
#include "support/files.hpp"
#include "support/known_engine_lines.hpp"
#include "support/x11_windows.hpp"

namespace quillmark::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Must stay above kDesktopEntry: both strings are built at start-up in the order they stand here,
// and the second reads the first.
const std::string kId(product::kIdentifier);
const std::string kDesktopEntry = "/usr/share/applications/" + kId + ".desktop";

// Splits at newlines and drops them. A final newline adds no empty item, so "a\nb\n" gives two,
// and empty text gives an empty vector, on which the callers' at(0) throws.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> result;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) result.push_back(line);
    return result;
}

// Strips spaces and tabs only. For text that is all blanks the first erase empties it, and the
// second then erases from npos + 1, which is 0, on an empty string.
std::string trimmed(std::string text) {
    text.erase(0, text.find_first_not_of(" \t"));
    text.erase(text.find_last_not_of(" \t") + 1);
    return text;
}

// Holds one package for the whole suite, since building it with cpack is costly next to reading
// it. The tests only read the .deb, so their order does not matter.
class Package : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        s_folder = new TemporaryFolder;
        CommandRun made =
            run_command({CPACK_COMMAND, "--config", std::string(BUILD_DIR) + "/CPackConfig.cmake",
                         "-G", "DEB", "-B", s_folder->path().string()});
        ASSERT_EQ(made.status, 0) << made.output;
        for (const auto& entry : fs::directory_iterator(s_folder->path())) {
            if (entry.path().extension() == ".deb") s_deb = new std::string(entry.path());
        }
        ASSERT_TRUE(s_deb) << "cpack made no .deb:\n" << made.output;
    }
    // The pointers go back to null so that a repeated run in the same process cannot take the last
    // run's path for a fresh package.
    static void TearDownTestSuite() {
        delete s_deb;
        s_deb = nullptr;
        delete s_folder;
        s_folder = nullptr;
    }
    // A fatal failure here keeps the test's body from running, which is why the bodies and helpers
    // dereference s_deb without checking it.
    void SetUp() override { ASSERT_TRUE(s_deb) << "no package"; }

    // Gives the first line of the field's value, so for Description the one-line summary without
    // the long text below it. The failure is an EXPECT because ASSERT cannot be used in a function
    // that returns a value.
    static std::string field(const std::string& name) {
        CommandRun result = run_command({"dpkg-deb", "--field", *s_deb, name});
        EXPECT_EQ(result.status, 0) << result.output;
        return trimmed(result.output.substr(0, result.output.find('\n')));
    }

    // The package's files (no folders), as absolute paths.
    static std::set<std::string> files() {
        CommandRun listing = run_command({"dpkg-deb", "--contents", *s_deb});
        EXPECT_EQ(listing.status, 0) << listing.output;
        std::set<std::string> result;
        for (const auto& line : lines(listing.output)) {
            // The listing has tar's long form, where the mode column comes first and a folder's
            // begins with 'd'.
            if (line.empty() || line[0] == 'd') continue;
            // Skipping one character past the match drops the dot but keeps the slash:
            // "./usr/bin/quillmark" becomes "/usr/bin/quillmark".
            std::string path = line.substr(line.find("./") + 1);
            // A symbolic link is listed as "path -> target", and only the path counts. Without an
            // arrow find gives npos and the whole path is kept.
            result.insert(path.substr(0, path.find(" -> ")));
        }
        return result;
    }

    static TemporaryFolder* s_folder;
    static std::string* s_deb;
};
TemporaryFolder* Package::s_folder = nullptr;
std::string* Package::s_deb = nullptr;

// Reduces a dependency list to bare names, taking the first of any alternatives: "libc6 (>= 2.34),
// foo:any | bar" gives "libc6" and "foo". A package listed twice with different versions counts
// once.
std::set<std::string> package_names(const std::string& depends) {
    std::set<std::string> names;
    std::istringstream in(depends);
    for (std::string item; std::getline(in, item, ',');) {
        std::string first = trimmed(item.substr(0, item.find_first_of("|(")));
        names.insert(first.substr(0, first.find(':')));
    }
    return names;
}

// The packages that ship the shared libraries `binary` asks the loader for.
std::set<std::string> packages_of_needed_libraries(const std::string& binary) {
    // The private headers include the dynamic section, whose NEEDED entries are the libraries
    // linked directly. Those that these libraries load in turn are not listed.
    CommandRun headers = run_command({"objdump", "-p", binary});
    EXPECT_EQ(headers.status, 0) << headers.output;
    // The libraries of this architecture only, not their namesakes for others.
    CommandRun multiarch = run_command({"dpkg-architecture", "--query", "DEB_HOST_MULTIARCH"});
    EXPECT_EQ(multiarch.status, 0) << multiarch.output;
    std::string folder = trimmed(lines(multiarch.output).at(0));
    std::set<std::string> packages;
    for (const auto& line : lines(headers.output)) {
        std::istringstream words(line);
        std::string key, soname;
        words >> key >> soname;
        if (key != "NEEDED") continue;
        // dpkg matches the pattern against the paths it has recorded. The leading star covers both
        // /lib and /usr/lib, as packages differ in which they record.
        CommandRun owner = run_command({"dpkg-query", "--search", "*/" + folder + "/" + soname});
        EXPECT_EQ(owner.status, 0) << soname << ": " << owner.output;
        for (const auto& found : lines(owner.output)) {
            // An owner line reads like "libc6:amd64: /usr/lib/...", so cutting at the first colon
            // drops both the architecture and the path.
            std::string name = found.substr(0, found.find(':'));
            packages.insert(name);
        }
    }
    return packages;
}

TEST_F(Package, ControlDataNamesTheProgramAndItsRealLibraries) {
    EXPECT_EQ(field("Package"), "quillmark");
    EXPECT_EQ(field("Version"), product::kVersion);
    CommandRun architecture = run_command({"dpkg", "--print-architecture"});
    EXPECT_EQ(field("Architecture"), trimmed(lines(architecture.output).at(0)));
    EXPECT_NE(field("Maintainer"), "");
    EXPECT_EQ(field("Description"), product::kPackageSummary);
    // Nine is the length of "quillmark". The comparison ignores case, and a result other than 0
    // means the texts differ.
    EXPECT_NE(g_ascii_strncasecmp(field("Description").c_str(), "quillmark", 9), 0)
        << "the description starts with the package's name";
    // A dictionary, so that spelling is checked at all.
    EXPECT_EQ(field("Recommends"), "hunspell-en-us | hunspell-dictionary");

    std::set<std::string> depends = package_names(field("Depends"));
    for (const char* needed :
         {"libc6", "libgtk-3-0", "libwebkit2gtk-4.1-0", "libbrotli1", "libsqlite3-0"})
        EXPECT_TRUE(depends.count(needed)) << needed;
    // The comparison of whole sets at the end cannot catch these: a program linked against
    // libasan8, say, would bring that package into both sets.
    for (const auto& name : depends) {
        EXPECT_FALSE(name.ends_with("-dev")) << name;
        for (const char* build_only : {"libgif7", "libpng16-16", "libgtest-dev", "googletest",
                                       "libxtst6", "cmake", "ninja-build", "libasan8", "libubsan1"})
            EXPECT_NE(name, build_only);
    }
    // Exactly the packages of the libraries the program loads (dpkg-shlibdeps read them from
    // the program itself) and of the programs that confine its pages.
    TemporaryFolder unpacked;
    ASSERT_EQ(run_command({"dpkg-deb", "--extract", *s_deb, unpacked.path().string()}).status, 0);
    std::set<std::string> expected = packages_of_needed_libraries(unpacked / "usr/bin/quillmark");
    // The program's headers cannot show these two, as they are separate programs and not libraries
    // it links.
    expected.insert({"bubblewrap", "xdg-dbus-proxy"});
    EXPECT_EQ(depends, expected);
}

TEST_F(Package, HoldsTheProgramItsDesktopEntryMetadataAndIcons) {
    // Compared for equality below, so a file added to the package fails the test just as a missing
    // one does. A newly installed file has to be listed here too.
    std::set<std::string> expected{"/usr/bin/quillmark",
                                   kDesktopEntry,
                                   "/usr/share/metainfo/" + kId + ".metainfo.xml",
                                   "/usr/share/icons/hicolor/scalable/apps/" + kId + ".svg",
                                   "/usr/share/doc/quillmark/copyright",
                                   "/usr/share/doc/quillmark/changelog.gz",
                                   "/usr/share/man/man1/quillmark.1.gz"};
    for (int size : product::kIconSizes) {
        std::string folder = std::to_string(size) + "x" + std::to_string(size);
        expected.insert("/usr/share/icons/hicolor/" + folder + "/apps/" + kId + ".png");
    }
    EXPECT_EQ(files(), expected);
    // Stripped: the package carries no debugging data.
    TemporaryFolder unpacked;
    ASSERT_EQ(run_command({"dpkg-deb", "--extract", *s_deb, unpacked.path().string()}).status, 0);
    CommandRun sections = run_command({"objdump", "-h", unpacked / "usr/bin/quillmark"});
    EXPECT_EQ(sections.output.find(".debug_info"), std::string::npos);
}

// Debian's own checks of a package find nothing to complain of (no error and no warning), and
// the manual page says what the program is, that it takes no options, what it keeps and how it
// ends. One test: the package is made once per test.
TEST_F(Package, PassesLintianAndHasAManualPage) {
    // Without --fail-on, warnings alone would leave the exit status at 0. The loop below then
    // names each complaint in a failure of its own.
    CommandRun lint = run_command({"lintian", "--fail-on", "error,warning", *s_deb});
    EXPECT_EQ(lint.status, 0) << lint.output;
    for (const auto& line : lines(lint.output))
        EXPECT_FALSE(line.starts_with("E: ") || line.starts_with("W: ")) << line;

    TemporaryFolder unpacked;
    ASSERT_EQ(run_command({"dpkg-deb", "--extract", *s_deb, unpacked.path().string()}).status, 0);
    std::string page = unpacked / "usr/share/man/man1/quillmark.1.gz";
    // The fixed width keeps line breaks the same wherever the test runs; the phrases sought below
    // are matched as they stand and would be missed if wrapped over two lines.
    CommandRun shown =
        run_command({"man", "--warnings", "-E", "UTF-8", "-l", page}, {{"MANWIDTH", "80"}});
    EXPECT_EQ(shown.status, 0) << shown.output;
    for (const char* section :
         {"NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "FILES", "EXIT STATUS"})
        EXPECT_NE(shown.output.find(std::string("\n") + section + "\n"), std::string::npos)
            << section << " missing:\n"
            << shown.output;
    EXPECT_NE(shown.output.find("takes no options"), std::string::npos);
    EXPECT_NE(shown.output.find("$XDG_DATA_HOME/" + kId), std::string::npos) << shown.output;
    EXPECT_NE(shown.output.find("101"), std::string::npos);
    // This searches the rendered page as well, so the manual's own text cannot use the word
    // either.
    EXPECT_EQ(shown.output.find("warning"), std::string::npos) << shown.output;
}

// Starts the program under `root` (empty: the system) by its desktop entry's Exec line, waits
// for its splash window, and ends it as the system would.
void start_by_desktop_entry(const std::string& root) {
    // The ASSERTs in this function leave only the function, not the calling test. After a failed
    // start the test of the installed package therefore still goes on to purge it.
    GKeyFile* entry = g_key_file_new();
    std::string path = root + kDesktopEntry;
    ASSERT_TRUE(g_key_file_load_from_file(entry, path.c_str(), G_KEY_FILE_NONE, nullptr)) << path;
    char* exec = g_key_file_get_string(entry, "Desktop Entry", "Exec", nullptr);
    g_key_file_free(entry);
    ASSERT_TRUE(exec);
    int count = 0;
    char** argv = nullptr;
    // Splits the line by shell quoting rules without expanding anything. A field code such as %U
    // in Exec would reach the program as a literal argument.
    bool parsed = g_shell_parse_argv(exec, &count, &argv, nullptr);
    g_free(exec);
    ASSERT_TRUE(parsed);
    std::vector<std::string> command(argv, argv + count);
    g_strfreev(argv);

    Program::Options options;
    const char* path_variable = std::getenv("PATH");
    // The unpacked tree's usr/bin goes first, so a bare program name in Exec finds that copy
    // before one installed on the system. With an empty root the search path is left as it is.
    std::string search = root.empty() ? "" : root + "/usr/bin:";
    options.environment = {{"PATH", search + (path_variable ? path_variable : "/usr/bin:/bin")}};
    X11Display x11;
    // env looks up the command's first word in the PATH set above, then replaces itself with it.
    // The process id stays the same, which the window search and the signal below depend on.
    Program program("/usr/bin/env", command, options);
    bool splash =
        wait_until([&] { return mapped_window(x11, program.pid(), 360, 360).has_value(); }, 20s);
    // Not fatal, so that the program is still told to end and its error output is still compared
    // when no window came up.
    EXPECT_TRUE(splash) << "no splash window";
    ::kill(program.pid(), SIGTERM);
    auto status = program.wait_exit(10s);
    ASSERT_TRUE(status) << "still running after SIGTERM";
    // Status 0 asks for an orderly exit: the program has to handle SIGTERM, since the signal's
    // default action would kill it.
    EXPECT_EQ(*status, 0);
    EXPECT_EQ(without_known_engine_lines(program.standard_error()), "");
}

// Guards the steps that change the real system, so both conditions must hold. CI has to be exactly
// "true"; a value such as "1" leads to the unpacked run.
bool throwaway_machine() {
    const char* ci = std::getenv("CI");
    return ci && std::string(ci) == "true" && geteuid() == 0;
}

TEST_F(Package, InstalledOrUnpackedStartsByItsDesktopEntry) {
    if (!throwaway_machine()) {
        TemporaryFolder root;
        ASSERT_EQ(run_command({"dpkg-deb", "--extract", *s_deb, root.path().string()}).status, 0);
        start_by_desktop_entry(root.path().string());
        return;
    }
    std::vector<std::pair<std::string, std::string>> apt_environment{
        {"DEBIAN_FRONTEND", "noninteractive"}};
    // Read from the .deb before installing, so one list serves to check that every file arrives
    // and, after the purge, that every file is gone.
    std::set<std::string> installed = files();
    // Leaving out recommended packages shows that the declared dependencies alone are enough to
    // start the program.
    CommandRun install = run_command(
        {"apt-get", "install", "-y", "--no-install-recommends", *s_deb}, apt_environment);
    ASSERT_EQ(install.status, 0) << install.output;
    for (const auto& file : installed) EXPECT_TRUE(fs::exists(file)) << file;
    start_by_desktop_entry("");

    CommandRun purge = run_command({"apt-get", "purge", "-y", "quillmark"}, apt_environment);
    ASSERT_EQ(purge.status, 0) << purge.output;
    for (const auto& file : installed) EXPECT_FALSE(fs::exists(file)) << file << " left behind";
    // After a purge dpkg either no longer knows the package, and the query fails, or still reports
    // it as not-installed. Either one passes.
    CommandRun status =
        run_command({"dpkg-query", "--show", "--showformat=${Status}", "quillmark"});
    EXPECT_TRUE(status.status != 0 || status.output.find("not-installed") != std::string::npos)
        << status.output;
    EXPECT_FALSE(fs::exists("/var/lib/dpkg/info/quillmark.list"));
}

}  // namespace
}  // namespace quillmark::testing
