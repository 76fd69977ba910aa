/*
 * Tries out once whether the sandbox launcher can start a confined process here, and turns on the
 * engine's sandbox only where it can. The constructor starts the trial without waiting for it; the
 * first apply() collects the outcome through settle() and keeps it for later contexts. A failure
 * is written once to standard error, and the contexts are left as they came.
 */
#include "shell/gtk/content_sandbox.hpp"

#include <string_view>
#include <utility>

#include "base/fatal.hpp"

namespace quillmark::shell::gtk {
namespace {

bool is_executable(const std::string& path) {
    // A directory can pass the executable test too, so it is ruled out separately.
    return g_file_test(path.c_str(), G_FILE_TEST_IS_EXECUTABLE) &&
           !g_file_test(path.c_str(), G_FILE_TEST_IS_DIR);
}

// The first line of what the launcher said, bounded: it reaches standard error.
std::string first_line(std::string_view text) {
    // Without a newline find() gives npos and the whole text stays; "a\nb" gives "a".
    text = text.substr(0, text.find('\n'));
    if (text.size() > 200) text = text.substr(0, 200);
    return std::string(text);
}

}  // namespace

ContentSandbox::ContentSandbox(SandboxPrograms programs) : m_programs(std::move(programs)) {
    if (!is_executable(m_programs.launcher)) {
        m_start_failure = m_programs.launcher + " is not installed";
        return;
    }
    if (!is_executable(m_programs.bus_proxy)) {
        m_start_failure = m_programs.bus_proxy + " is not installed";
        return;
    }
    // The namespaces the engine asks for its content processes, and a process started in them.
    const char* argv[] = {m_programs.launcher.c_str(),
                          "--unshare-user-try",
                          "--unshare-pid",
                          "--unshare-ipc",
                          "--unshare-net",
                          "--unshare-uts",
                          "--unshare-cgroup-try",
                          "--die-with-parent",
                          "--new-session",
                          "--ro-bind",
                          "/",
                          "/",
                          "--proc",
                          "/proc",
                          "--dev",
                          "/dev",
                          "true",
                          nullptr};
    GErrorPtr error;
    m_trial = GObjectPtr<GSubprocess>::adopt(
        g_subprocess_newv(argv,
                          static_cast<GSubprocessFlags>(G_SUBPROCESS_FLAGS_STDOUT_SILENCE |
                                                        G_SUBPROCESS_FLAGS_STDERR_PIPE),
                          out(error)));
    // Without a trial there is always a start failure, so settle() can use m_trial once it has
    // ruled that out.
    if (!m_trial) m_start_failure = error ? error->message : "it could not be started";
}

std::optional<std::string> ContentSandbox::settle() {
    if (m_start_failure) return m_start_failure;
    GCharPtr said;
    GErrorPtr error;
    // Blocks until the trial ends, with no cancellable to cut it short. Only standard error is
    // collected, the trial's output being silenced.
    if (!g_subprocess_communicate_utf8(m_trial.get(), nullptr, nullptr, nullptr, out(said),
                                       out(error)))
        return std::string("its trial failed: ") + (error ? error->message : "no reason given");
    if (g_subprocess_get_successful(m_trial.get())) return std::nullopt;
    std::string reason = first_line(said ? said.get() : "");
    if (reason.empty()) {
        // An exit status exists only for a process that exited by itself: a silent trial returning
        // 1 gives "it ended with status 1", one ended by a signal has none.
        reason = g_subprocess_get_if_exited(m_trial.get())
                     ? "it ended with status " +
                           std::to_string(g_subprocess_get_exit_status(m_trial.get()))
                     : std::string("it was killed");
    }
    return reason;
}

void ContentSandbox::apply(WebKitWebContext* context) {
    if (!m_settled) {
        m_settled = true;
        std::optional<std::string> failure = settle();
        // The trial is spent; m_settled keeps settle() from running again on the empty pointer.
        m_trial = {};
        m_confined = !failure;
        if (failure) {
            write_to_standard_error(std::string(g_get_prgname() ? g_get_prgname() : "") +
                                    ": web pages run without a sandbox: " + *failure + "\n");
        }
    }
    if (m_confined) webkit_web_context_set_sandbox_enabled(context, TRUE);
}

}  // namespace quillmark::shell::gtk
