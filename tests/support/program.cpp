/*
 * Starts an executable with a controlled environment and a temporary folder that collects its
 * output, then waits for it by polling. The constructor does all the preparation and the spawn.
 * wait_exit() reaps the process and sets m_exited, which tells the destructor whether there is
 * still a process to kill.
 */
#include "support/program.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include "support/files.hpp"

extern char** environ;

namespace quillmark::testing {
Program::Program(const std::string& path, const std::vector<std::string>& arguments,
                 Options options) {
    // mkdtemp writes the chosen name over the X's, so this must be a writable array; the folder it
    // makes is open to its owner only.
    char pattern[] = "/tmp/quillmark-e2e-XXXXXX";
    if (!mkdtemp(pattern)) throw std::runtime_error("mkdtemp failed");
    m_folder = pattern;

    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry) {
        std::string variable = *entry;
        auto name = variable.substr(0, variable.find('='));
        if (name == "HOME" || name.rfind("XDG_", 0) == 0) continue;
        if (!options.with_display && (name == "DISPLAY" || name == "WAYLAND_DISPLAY")) continue;
        if (name == "G_DEBUG") continue;
        // This filters inherited variables only: a name that is also in options.environment is
        // still set below.
        if (std::find(options.unset.begin(), options.unset.end(), name) != options.unset.end())
            continue;
        bool replaced = false;
        // An inherited variable that the caller sets is dropped here, so that its name does not
        // appear twice with different values.
        for (const auto& [key, value] : options.environment) replaced |= key == name;
        if (!replaced) environment.push_back(variable);
    }
    std::string home = options.home.empty() ? m_folder : options.home;
    environment.push_back("HOME=" + home);
    bool runtime_given =
        std::any_of(options.environment.begin(), options.environment.end(),
                    [](const auto& variable) { return variable.first == "XDG_RUNTIME_DIR"; });
    if (!runtime_given) environment.push_back("XDG_RUNTIME_DIR=" + m_folder);
    bool debug_given =
        std::any_of(options.environment.begin(), options.environment.end(),
                    [](const auto& variable) { return variable.first == "G_DEBUG"; });
    // A G_DEBUG from the caller wins over fatal_criticals; the inherited one was dropped above in
    // either case.
    if (options.fatal_criticals && !debug_given)
        options.environment.emplace_back("G_DEBUG", "fatal-criticals");
    for (const auto& [key, value] : options.environment) environment.push_back(key + "=" + value);

    std::vector<char*> argv{const_cast<char*>(path.c_str())};
    for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    // envp points into the strings of environment, which must not grow or change from here until
    // the spawn.
    for (auto& variable : environment) envp.push_back(variable.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, (m_folder + "/stdout").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, (m_folder + "/stderr").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // posix_spawn returns the error number instead of setting errno, and takes path as it is,
    // without a search of PATH.
    int error = posix_spawn(&m_pid, path.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) throw std::runtime_error("cannot start " + path + ": " + std::strerror(error));
}

Program::~Program() {
    // A reaped pid may already belong to another process, so it must not be signalled. The wait
    // after the kill keeps a zombie from staying behind.
    if (!m_exited && m_pid > 0) {
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
    }
    // The overload with an error code keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(m_folder, ignored);
}

// Only the call that reaps the process gets its status; a later one finds no child to wait for and
// returns nothing at its deadline.
std::optional<int> Program::wait_exit(std::chrono::milliseconds deadline) {
    std::optional<int> status;
    wait_until(
        [&] {
            int raw;
            if (::waitpid(m_pid, &raw, WNOHANG) != m_pid) return false;
            m_exited = true;
            // An exit with code 3 gives 3, and an end by SIGKILL (9) gives 137, as a shell reports
            // it.
            status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
            return true;
        },
        deadline);
    return status;
}

std::string Program::standard_output() const {
    return read_file(m_folder + "/stdout");
}
std::string Program::standard_error() const {
    return read_file(m_folder + "/stderr");
}

Program::Options hosted_at(const std::string& url) {
    Program::Options options;
    options.environment = {{"QUILLMARK_TEST_HOSTED_URL", url}};
    return options;
}

bool wait_until(const std::function<bool()>& condition, std::chrono::milliseconds deadline) {
    auto end = std::chrono::steady_clock::now() + deadline;
    while (true) {
        // The condition comes before the clock, so it is tried at least once even with a zero
        // deadline, and once more after the last sleep.
        if (condition()) return true;
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

}  // namespace quillmark::testing
