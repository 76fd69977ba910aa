#pragma once

#include <gio/gio.h>
#include <webkit2/webkit2.h>

#include <optional>
#include <string>
#include <vector>

#include "shell/sandbox/gtk/sandbox_programs.hpp"
#include "shell/toolkit/gobject_ptr.hpp"

namespace quillmark::shell::gtk {

using toolkit::GObjectPtr;

// Confines the engine's content processes: each runs in bubblewrap, in namespaces of its own,
// with a seccomp filter, and sees no file of the user's beyond what the engine binds for it
// (fonts, the display's socket, its own caches). A page, or an exploit of the engine in one,
// then reaches nothing of the user's through the process that runs it.
//
// The engine ends the whole program (a GLib error) when it cannot start a confined process, and
// some systems refuse what bubblewrap needs (no bubblewrap, user namespaces switched off) or
// have their display or session bus where the engine's sandbox does not look. So a trial run of
// the launcher is started as soon as this object exists, in the background, and settled when the
// first engine context is made, with a look at the display and the bus: confined when all is
// well, else one line on standard error says why, and the pages run as they would without it.
class ContentSandbox {
  public:
    explicit ContentSandbox(SandboxPrograms programs = {});
    ContentSandbox(const ContentSandbox&) = delete;
    ContentSandbox& operator=(const ContentSandbox&) = delete;

    // Before the toolkit starts, while the program has no other thread: the content processes
    // keep what they cache (GStreamer's registry, Mesa's compiled shaders) in `folder`, the
    // program's own cache folder, and only that is bound into their sandbox. Without it the
    // engine binds the user's whole cache folder, every other program's caches with it,
    // writable. What the user set for these caches is left as it is.
    void keep_caches_in(const std::string& folder);
    // Before the context's first web view: confines its content processes when the trial
    // worked. Says so once on standard error when it did not.
    void apply(WebKitWebContext* context);

    // The environment variables keep_caches_in set: programs the shell starts for the user (a
    // browser, a mail program) are started without them, with caches of their own.
    static std::vector<std::string> engine_cache_variables();

  private:
    std::optional<std::string> settle();

    SandboxPrograms m_programs;
    GObjectPtr<GSubprocess> m_trial;
    std::optional<std::string> m_start_failure;
    std::vector<std::string> m_cache_folders;  // bound into the sandbox, writable
    bool m_settled = false;
    bool m_confined = false;
};

}  // namespace quillmark::shell::gtk
