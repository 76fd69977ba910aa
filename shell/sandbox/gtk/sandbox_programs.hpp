#pragma once

#include <string>

namespace quillmark::shell::gtk {

// The programs the engine runs to confine its content processes, at the paths it was built
// with (Debian's WebKitGTK depends on both packages).
struct SandboxPrograms {
    std::string launcher = "/usr/bin/bwrap";
    std::string bus_proxy = "/usr/bin/xdg-dbus-proxy";
};

}  // namespace quillmark::shell::gtk
