#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/private_session.hpp"

// Engine tests keep the engine's storage and downloads in a folder of their own, so that tests
// running side by side never share a profile, and nothing reaches the user's folders. Run alone (by
// ctest outside `./dev test`, say) a test process brings its own display and session bus.
int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    quillmark::testing::PrivateSession session;
    char pattern[] = "/tmp/quillmark-engine-XXXXXX";
    const char* home = mkdtemp(pattern);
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
    if (home) {
        std::error_code ignored;
        std::filesystem::remove_all(home, ignored);
    }
    return status;
}
