/*
 * Records what a program under test launches or asks of the file manager, and finds children it
 * left unreaped. Launches go through files: the TestHandler constructor installs a shell script
 * and makes it the default application, each run of the script leaves one record in the launches
 * folder, and the methods read those records back, polling where they have to wait.
 * FileManagerStandIn keeps its calls in memory instead, filled on the service's thread and copied
 * out under a mutex.
 */
#include "support/test_desktop.hpp"

#include <dirent.h>
#include <gio/gio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "support/files.hpp"
#include "support/service_thread.hpp"

namespace quillmark::testing {
namespace {

// Fields end in NUL, which no argument can contain: the argument count, the arguments, three
// stream targets, the session id and the process id. The streams are read through $$ because
// inside $(...) a command's own standard output is the substitution's pipe. The record is written
// under a hidden name and then renamed within the folder, .launch.Ab12Cd to launch.Ab12Cd say, so
// that a reader meets only whole records.
constexpr const char* kRecorder = R"(#!/bin/sh
# Records one launch of the test handler: its arguments, where its standard streams lead and
# whether it leads a session of its own.
dir="$(dirname "$0")/launches"
in=$(readlink /proc/$$/fd/0)
out=$(readlink /proc/$$/fd/1)
err=$(readlink /proc/$$/fd/2)
session=$(cut -d' ' -f6 /proc/$$/stat)
tmp=$(mktemp "$dir/.launch.XXXXXX") || exit 1
printf '%s\0' "$#" "$@" "$in" "$out" "$err" "$session" "$$" > "$tmp"
mv "$tmp" "$dir/launch${tmp##*/.launch}"
)";

// An empty variable counts as unset. Throwing keeps the files from landing in a folder other than
// the private ones.
std::string home(const char* variable) {
    const char* value = getenv(variable);
    if (!value || !*value) throw std::runtime_error(std::string(variable) + " is not set");
    return value;
}

void write(const std::string& path, const std::string& text) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// With one argument the fields are "1", the argument, three streams, session and process id: 7,
// which is count + 6. A record with another number of fields gives an empty Launch.
Launch parse_launch(const std::string& record) {
    std::vector<std::string> fields;
    size_t start = 0;
    for (size_t end; (end = record.find('\0', start)) != std::string::npos; start = end + 1)
        fields.push_back(record.substr(start, end - start));
    Launch launch;
    if (fields.empty()) return launch;
    size_t count = std::stoul(fields[0]);
    if (fields.size() != count + 6) return launch;
    launch.arguments.assign(fields.begin() + 1, fields.begin() + 1 + count);
    launch.standard_input = fields[count + 1];
    launch.standard_output = fields[count + 2];
    launch.standard_error = fields[count + 3];
    // A session's id is the process id of its leader.
    launch.session_leader = fields[count + 4] == fields[count + 5];
    return launch;
}

}  // namespace

TestHandler::TestHandler() {
    static std::once_flag installed;
    static std::string folder;
    // Later handlers in the process reuse the installed files and the static folder. If the
    // installation throws, the flag stays unset and the next constructor tries again.
    std::call_once(installed, [] {
        std::string data = home("XDG_DATA_HOME");
        folder = data + "/quillmark-test-handler";
        std::filesystem::create_directories(folder + "/launches");
        std::string recorder = folder + "/record-launch";
        write(recorder, kRecorder);
        ::chmod(recorder.c_str(), 0755);
        write(data + "/applications/" + kDesktopId,
              std::string("[Desktop Entry]\n"
                          "Type=Application\n"
                          "Name=") +
                  kName + "\nExec=" + recorder +
                  " %U\n"
                  "Terminal=false\n"
                  "NoDisplay=true\n"
                  "MimeType=x-scheme-handler/http;x-scheme-handler/https;x-scheme-handler/"
                  "mailto;inode/directory;text/markdown;application/x-shellscript;\n");
        // The desktop entry only says what the handler can open; this list makes it the default. A
        // type added to one belongs in the other too.
        write(home("XDG_CONFIG_HOME") + "/mimeapps.list",
              std::string("[Default Applications]\n") + "x-scheme-handler/http=" + kDesktopId +
                  "\n" + "x-scheme-handler/https=" + kDesktopId + "\n" +
                  "x-scheme-handler/mailto=" + kDesktopId + "\n" + "inode/directory=" + kDesktopId +
                  "\n" + "text/markdown=" + kDesktopId + "\n" +
                  "application/x-shellscript=" + kDesktopId + "\n");
    });
    m_folder = folder;
    // Runs for every new handler, and the folder is shared, so an older handler loses its records
    // as well.
    for (const auto& record : std::filesystem::directory_iterator(m_folder + "/launches"))
        std::filesystem::remove(record.path());
}

std::vector<Launch> TestHandler::launches() const {
    std::vector<Launch> launches;
    // Comes in directory order, which need not be the order of the launches. The name test passes
    // over records still being written.
    for (const auto& record : std::filesystem::directory_iterator(m_folder + "/launches")) {
        if (record.path().filename().string().starts_with("launch"))
            launches.push_back(parse_launch(read_file(record.path().string())));
    }
    return launches;
}

// Looks once before checking the time, so 0 seconds still gives the present records. The result
// may hold fewer than `count`, or more.
std::vector<Launch> TestHandler::wait_for(size_t count, double seconds) const {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    std::vector<Launch> seen = launches();
    while (seen.size() < count && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        seen = launches();
    }
    return seen;
}

std::vector<Launch> TestHandler::settled_launches(double seconds) const {
    const std::string recorder = m_folder + "/record-launch";
    // A process on its way to recording (the launch helper that execs the recorder, or the
    // recorder itself) names the recorder in its command line.
    auto recording = [&recorder] {
        // The kernel runs a script as its interpreter with the script's path as an argument, so
        // the path shows up in cmdline. A zombie's cmdline is empty, so a recorder that has ended
        // but was not reaped does not hold up the wait.
        for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
            std::string name = entry.path().filename().string();
            if (name.find_first_not_of("0123456789") != std::string::npos) continue;
            if (read_file(entry.path().string() + "/cmdline").find(recorder) != std::string::npos)
                return true;
        }
        return false;
    };
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (recording() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // Read only after the wait, to include the records written during it.
    return launches();
}

std::vector<int> zombie_children() {
    std::vector<int> zombies;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::string stat = read_file(entry.path().string() + "/stat");
        // The command name may itself hold spaces and brackets, so the last ")" is the one that
        // counts. In "42 (a) b) Z 7 ..." the state Z is 2 characters after it and the parent, 7,
        // starts at 4.
        size_t close = stat.rfind(')');
        if (close == std::string::npos || close + 4 > stat.size()) continue;
        // After the command's ")": " S ppid ..."
        char state = stat[close + 2];
        int parent = std::atoi(stat.c_str() + close + 4);
        if (parent == getpid() && state == 'Z') zombies.push_back(std::stoi(name));
    }
    return zombies;
}

// FileManagerStandIn

struct FileManagerStandIn::State {
    mutable std::mutex mutex;
    std::vector<Call> calls;
    ServiceThread service;  // last: it goes first, and no call comes after it
};

namespace {

constexpr const char* kName = "org.freedesktop.FileManager1";
constexpr const char* kPath = "/org/freedesktop/FileManager1";
constexpr const char* kInterface = R"(
<node>
  <interface name="org.freedesktop.FileManager1">
    <method name="ShowFolders">
      <arg type="as" name="URIs" direction="in"/><arg type="s" name="StartupId" direction="in"/>
    </method>
    <method name="ShowItems">
      <arg type="as" name="URIs" direction="in"/><arg type="s" name="StartupId" direction="in"/>
    </method>
    <method name="ShowItemProperties">
      <arg type="as" name="URIs" direction="in"/><arg type="s" name="StartupId" direction="in"/>
    </method>
  </interface>
</node>)";

void on_method_call(FileManagerStandIn::State* state, const char* method, GVariant* parameters,
                    GDBusMethodInvocation* invocation) {
    if (g_strcmp0(method, "ShowItems") == 0) {
        FileManagerStandIn::Call call;
        GVariantIter* uris = nullptr;
        const char* startup = nullptr;
        // The iterator is allocated and has to be freed; the strings are borrowed from
        // `parameters` and copied into the call.
        g_variant_get(parameters, "(as&s)", &uris, &startup);
        const char* uri = nullptr;
        while (g_variant_iter_next(uris, "&s", &uri)) call.uris.emplace_back(uri);
        g_variant_iter_free(uris);
        call.startup_id = startup;
        // Recorded before the reply goes out, so a caller that has its answer finds the call in
        // calls().
        std::lock_guard lock(state->mutex);
        state->calls.push_back(std::move(call));
    }
    g_dbus_method_invocation_return_value(invocation, nullptr);
}

}  // namespace

FileManagerStandIn::FileManagerStandIn() : m_state(std::make_unique<State>()) {
    State* state = m_state.get();
    state->service.start("the file manager", kName, kPath, kInterface,
                         [state](const char*, const char* method, GVariant* parameters,
                                 GDBusMethodInvocation* invocation) {
                             on_method_call(state, method, parameters, invocation);
                         });
}

FileManagerStandIn::~FileManagerStandIn() = default;

std::vector<FileManagerStandIn::Call> FileManagerStandIn::calls() const {
    std::lock_guard lock(m_state->mutex);
    return m_state->calls;
}

bool FileManagerStandIn::activatable() {
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!bus) return false;
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "ListActivatableNames", nullptr, G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE, 5000,
        nullptr, nullptr);
    g_object_unref(bus);
    if (!reply) return false;
    bool found = false;
    GVariantIter* names = nullptr;
    g_variant_get(reply, "(as)", &names);
    const char* name = nullptr;
    while (g_variant_iter_next(names, "&s", &name)) found = found || g_strcmp0(name, kName) == 0;
    g_variant_iter_free(names);
    // The names read in the loop point into the reply, so it is released only here.
    g_variant_unref(reply);
    return found;
}

}  // namespace quillmark::testing
