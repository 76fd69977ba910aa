#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "shell/gtk/toolkit_log.hpp"
#include "shell/toolkit/gobject_ptr.hpp"
#include "support/private_session.hpp"

namespace {

std::atomic<int> g_toolkit_faults{0};

// A warning or critical that GLib, GTK or WebKitGTK raises in a test's process is a fault of
// the shell's until shown otherwise: it fails the test that was running (or, outside every
// test, the run). The program's own writer still sees it afterwards.
GLogWriterOutput failing_writer(GLogLevelFlags flags, const GLogField* fields, gsize count,
                                gpointer data) {
    if (flags & (G_LOG_LEVEL_ERROR | G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING)) {
        ++g_toolkit_faults;
        quillmark::shell::glib::GCharPtr line(
            g_log_writer_format_fields(flags, fields, count, FALSE));
        std::fprintf(stderr, "%s\n", line.get());
        ADD_FAILURE() << "logged in the test process: " << line.get();
    }
    return quillmark::shell::gtk::toolkit_log_writer(flags, fields, count, data);
}

}  // namespace

// Engine tests keep their home, the engine's storage and downloads in a folder of their own, so
// that tests running side by side never share a profile, and nothing reaches the user's folders.
// Run alone (by ctest outside `./dev test`, say) a test process brings its own display and session
// bus.
int main(int argc, char** argv) {
    // Before anything asks GLib for the home folder, which it reads once.
    char pattern[] = "/tmp/quillmark-engine-XXXXXX";
    const char* home = mkdtemp(pattern);
    if (home) {
        std::filesystem::create_directories(std::string(home) + "/home");
        setenv("HOME", (std::string(home) + "/home").c_str(), 1);
    }
    ::testing::InitGoogleTest(&argc, argv);
    quillmark::shell::gtk::install_toolkit_log(failing_writer);
    quillmark::testing::PrivateSession session;
    if (home) {
        std::string base = home;
        setenv("XDG_DATA_HOME", (base + "/data").c_str(), 1);
        setenv("XDG_CACHE_HOME", (base + "/cache").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (base + "/config").c_str(), 1);
        // The engine saves downloads in the user's download folder: one of the test's own.
        std::filesystem::create_directories(base + "/config");
        std::filesystem::create_directories(base + "/downloads");
        std::ofstream(base + "/config/user-dirs.dirs")
            << "XDG_DOWNLOAD_DIR=\"" << base << "/downloads\"\n";
    }
    int status = RUN_ALL_TESTS();
    if (g_toolkit_faults > 0) {
        std::fprintf(stderr, "%d toolkit warnings or criticals in this process\n",
                     g_toolkit_faults.load());
        status = 1;
    }
    if (home) {
        std::error_code ignored;
        std::filesystem::remove_all(home, ignored);
    }
    return status;
}
