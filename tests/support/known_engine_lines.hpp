#pragma once

#include <sstream>
#include <string>
#include <string_view>

namespace quillmark::testing {

// The one list of lines that the engine's own processes are known to print, each with why it is
// not the shell's fault and where it shows. A test that expects one of them runs the program
// without fatal criticals (a critical in a content process would otherwise end it) and takes out
// of standard error only the lines listed here; anything else there is a fault.
struct KnownEngineLine {
    std::string_view process;  // the line's start: "(WebKitWebProcess:"
    std::string_view ending;   // the line's end, after GLib's time stamp
    std::string_view reason;
    std::string_view within = {};  // a text the line also holds between the two, if any
};

// Under weston's headless backend, which has no seat, each content process asks GDK for the
// seat's keyboard when it starts and gets a critical: no desktop lacks a seat, and the shell has
// no hand in the content processes' GDK calls.
inline constexpr KnownEngineLine kSeatlessKeyboard{
    "(WebKitWebProcess:", "gdk_seat_get_keyboard: assertion 'GDK_IS_SEAT (seat)' failed",
    "a compositor without a seat: the content process finds no keyboard"};

// A confined content process under Wayland finds itself in a sandbox, and GDK there reads the
// desktop's settings through the settings portal, which every Wayland desktop runs and the
// tests' private session bus has not: a warning of GDK's in the content process.
inline constexpr KnownEngineLine kNoSettingsPortal{
    "(WebKitWebProcess:",
    "Failed to read portal settings: GDBus.Error:org.freedesktop.DBus.Error.ServiceUnknown: The "
    "name org.freedesktop.portal.Desktop was not provided by any .service files",
    "a confined content process under Wayland reads the desktop's settings from its portal"};

// A confined content process reaches the accessibility bus through the engine's proxy, which
// ends with the program: one still connecting to the bus's registry as the program ends (a test
// that ends it soon after its page loads) warns that the connection closed, directly or while
// the bus starts the registry for it.
inline constexpr KnownEngineLine kAccessibilityProxyGone{
    "** (WebKitWebProcess:", "The connection is closed",
    "a confined content process still connecting to the accessibility bus as the program ends",
    "Failed to connect to atspi registry: "};

// A confined content process whose D-Bus call through the engine's bus proxy fails: GIO's own
// completion of the failed call takes a reference on an object that is not there (seen with the
// accessibility registry still starting; the stack is GIO's D-Bus dispatch in the content
// process, which runs no code of the shell's). Only with the sandbox on.
inline constexpr KnownEngineLine kFailedProxiedCall{
    "(WebKitWebProcess:", "g_object_ref: assertion 'G_IS_OBJECT (object)' failed",
    "GIO in a confined content process, completing a D-Bus call its bus proxy failed",
    "GLib-GObject-CRITICAL **: "};

inline constexpr KnownEngineLine kKnownEngineLines[] = {
    kSeatlessKeyboard, kNoSettingsPortal, kAccessibilityProxyGone, kFailedProxiedCall};

// `text` without the lines of kKnownEngineLines (and without empty lines).
inline std::string without_known_engine_lines(const std::string& text) {
    std::istringstream in(text);
    std::string kept;
    for (std::string line; std::getline(in, line);) {
        bool known = false;
        for (const KnownEngineLine& entry : kKnownEngineLines)
            known |= line.starts_with(entry.process) && line.ends_with(entry.ending) &&
                     line.find(entry.within) != std::string::npos;
        if (!line.empty() && !known) kept += line + "\n";
    }
    return kept;
}

}  // namespace quillmark::testing
