#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "support/content_processes.hpp"
#include "support/engine.hpp"
#include "support/files.hpp"
#include "support/loopback_server.hpp"
#include "support/page_probe.hpp"
#include "support/temporary_folder.hpp"

// The engine's content processes run confined: a page, or an exploit of the engine in one,
// reaches none of the user's files through the process that runs it.
namespace quillmark::testing {
namespace {

// Standard error of this process, written to a file while the object lives.
class CapturedStandardError {
  public:
    CapturedStandardError() {
        char pattern[] = "/tmp/quillmark-stderr-XXXXXX";
        m_file = mkstemp(pattern);
        m_path = pattern;
        std::fflush(stderr);
        m_saved = dup(STDERR_FILENO);
        dup2(m_file, STDERR_FILENO);
    }
    ~CapturedStandardError() { restore(); }
    std::string text() {
        restore();
        return read_file(m_path);
    }

  private:
    void restore() {
        if (m_saved < 0) return;
        std::fflush(stderr);
        dup2(m_saved, STDERR_FILENO);
        close(m_saved);
        close(m_file);
        m_saved = -1;
    }
    int m_file = -1, m_saved = -1;
    std::string m_path;
};

// The lines of `text` that speak of the sandbox. The engine's helper processes share standard
// error and may warn there of their own (an accessibility bus they cannot reach, say).
std::vector<std::string> sandbox_lines(const std::string& text) {
    std::vector<std::string> found;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
        if (line.find("sandbox") != std::string::npos) found.push_back(line);
    return found;
}

// A key of the user's, in the test's own home folder.
std::string plant_private_key() {
    std::string folder = std::string(g_get_home_dir()) + "/.ssh";
    std::filesystem::create_directories(folder);
    std::string key = folder + "/id_ed25519";
    std::ofstream(key) << "-----BEGIN OPENSSH PRIVATE KEY-----\n";
    return key;
}

// A file another program keeps in the user's cache folder.
std::string plant_other_cache() {
    std::string folder = std::string(g_get_user_cache_dir()) + "/org.example.Other";
    std::filesystem::create_directories(folder);
    std::string file = folder + "/session.cache";
    std::ofstream(file) << "another program's\n";
    return file;
}

// The program's own cache folders for what its content processes cache.
std::vector<std::string> own_cache_folders() {
    std::string own = std::string(g_get_user_cache_dir()) + "/app.quillmark.desktop";
    return {own + "/gstreamer-1.0", own + "/mesa"};
}

struct Seen {
    std::string splash_title, main_title;
    std::vector<pid_t> processes;
    std::vector<Confinement> confinement;
    std::vector<bool> sees_key, sees_system, sees_other_cache, sees_own_caches;
};

// Runs a local splash page and a remote main page on `backend` until both have loaded, and
// looks at their content processes.
Seen run_pages(std::unique_ptr<shell::Backend> backend, const std::string& key) {
    LoopbackServer server;
    EngineRig rig({window("splashscreen", "splash.html"), window("main", server.url())},
                  std::move(backend));
    Seen seen;
    if (!rig.build()) return seen;
    shell::AppHandle app = rig.app();
    auto loaded = [&](const char* label) {
        auto window = app.get_window(label);
        return window && !webkit_web_view_is_loading(web_view_of(*window)) &&
               webkit_web_view_get_uri(web_view_of(*window));
    };
    when([&] { return loaded("splashscreen") && loaded("main"); },
         [&] {
             seen.processes = content_processes();
             for (pid_t pid : seen.processes) {
                 seen.confinement.push_back(confinement_of(pid));
                 seen.sees_key.push_back(sees(pid, key));
                 seen.sees_system.push_back(sees(pid, "/usr/lib/os-release"));
                 seen.sees_other_cache.push_back(sees(pid, plant_other_cache()));
                 bool own = true;
                 for (const std::string& folder : own_cache_folders()) own &= sees(pid, folder);
                 seen.sees_own_caches.push_back(own);
             }
             evaluate(web_view_of(*app.get_window("splashscreen")), "return document.title",
                      [&](std::string title) {
                          seen.splash_title = std::move(title);
                          evaluate(web_view_of(*app.get_window("main")), "return document.title",
                                   [&](std::string main) {
                                       seen.main_title = std::move(main);
                                       app.exit(0);
                                   });
                      });
         },
         app, 20s, "both pages");
    EXPECT_EQ(rig.run(), 0);
    return seen;
}

TEST(Sandbox, EveryContentProcessIsConfinedAndSeesNoFileOfTheUsers) {
    std::string key = plant_private_key();
    ASSERT_TRUE(std::filesystem::exists(key));
    CapturedStandardError errors;
    Seen seen = run_pages(shell::gtk::make_backend(), key);
    EXPECT_EQ(sandbox_lines(errors.text()), std::vector<std::string>{});
    EXPECT_EQ(seen.splash_title, "Quillmark");
    EXPECT_EQ(seen.main_title, "hosted");
    ASSERT_FALSE(seen.processes.empty());
    for (size_t i = 0; i < seen.processes.size(); ++i) {
        SCOPED_TRACE("content process " + std::to_string(seen.processes[i]));
        EXPECT_TRUE(seen.confinement[i].own_mount_namespace);
        EXPECT_TRUE(seen.confinement[i].seccomp_filter);
        // What the engine needs is there, so that the key's absence means something.
        EXPECT_TRUE(seen.sees_system[i]);
        EXPECT_FALSE(seen.sees_key[i]);
        // Of the user's cache folder it sees only the program's own caches, kept there
        // between runs, not what other programs keep beside them.
        EXPECT_FALSE(seen.sees_other_cache[i]);
        EXPECT_TRUE(seen.sees_own_caches[i]);
    }
}

// Where the sandbox cannot start, the pages show as before and one line says why.
TEST(Sandbox, WhereItCannotStartThePagesShowAndOneLineSaysWhy) {
    TemporaryFolder folder;
    std::string refusing = folder / "bwrap";
    std::ofstream(refusing) << "#!/bin/sh\n"
                               "echo 'bwrap: No permissions to create a new namespace' >&2\n"
                               "echo 'a second line' >&2\n"
                               "exit 1\n";
    ::chmod(refusing.c_str(), 0755);
    struct Case {
        std::string launcher, reason;
    } cases[] = {
        {"/nonexistent/bwrap", "/nonexistent/bwrap is not installed"},
        {refusing, "bwrap: No permissions to create a new namespace"},
    };
    std::string key = plant_private_key();
    for (const Case& test : cases) {
        SCOPED_TRACE(test.launcher);
        CapturedStandardError errors;
        Seen seen =
            run_pages(shell::gtk::make_backend({.sandbox = {.launcher = test.launcher}}), key);
        EXPECT_EQ(sandbox_lines(errors.text()),
                  std::vector<std::string>{std::string(g_get_prgname()) +
                                           ": web pages run without a sandbox: " + test.reason});
        EXPECT_EQ(seen.main_title, "hosted");
        ASSERT_FALSE(seen.processes.empty());
        for (size_t i = 0; i < seen.processes.size(); ++i)
            EXPECT_FALSE(seen.confinement[i].seccomp_filter);
    }
}

}  // namespace
}  // namespace quillmark::testing
