#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

// The engine's content processes of a process, and how they are confined, read from /proc.
namespace quillmark::testing {

// The engine's content processes that `ancestor` started, directly or, confined, through the
// sandbox's launcher.
inline std::vector<pid_t> content_processes_of(pid_t ancestor) {
    std::map<pid_t, std::pair<pid_t, std::string>> processes;  // pid: parent, name
    std::error_code failed;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", failed)) {
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        if (!std::getline(stat, line)) continue;
        // pid (comm) state ppid ...; comm is cut to 15 characters.
        size_t open = line.find('('), close = line.rfind(')');
        if (open == std::string::npos || close == std::string::npos) continue;
        char state;
        int parent = 0;
        if (std::sscanf(line.c_str() + close + 1, " %c %d", &state, &parent) != 2) continue;
        processes[std::atoi(entry.path().filename().c_str())] = {
            parent, line.substr(open + 1, close - open - 1)};
    }
    std::vector<pid_t> found;
    for (const auto& [pid, process] : processes) {
        if (process.second != "WebKitWebProces") continue;
        for (pid_t up = process.first, steps = 0; up > 1 && steps < 8; ++steps) {
            if (up == ancestor) {
                found.push_back(pid);
                break;
            }
            auto it = processes.find(up);
            if (it == processes.end()) break;
            up = it->second.first;
        }
    }
    return found;
}

inline std::vector<pid_t> content_processes() {
    return content_processes_of(::getpid());
}

inline std::optional<pid_t> parent_of(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return std::nullopt;
    size_t close = line.rfind(')');
    char state = 0;
    int parent = 0;
    if (close == std::string::npos ||
        std::sscanf(line.c_str() + close + 1, " %c %d", &state, &parent) != 2)
        return std::nullopt;
    return parent;
}

// The processes between `ancestor` and its content process `content`, from the nearest to
// `content` up: the sandbox's two launchers when it runs confined, none when it is `ancestor`'s
// own child.
inline std::vector<pid_t> launchers_of(pid_t content, pid_t ancestor = ::getpid()) {
    std::vector<pid_t> between;
    for (std::optional<pid_t> up = parent_of(content); up && *up > 1 && between.size() < 8;
         up = parent_of(*up)) {
        if (*up == ancestor) return between;
        between.push_back(*up);
    }
    return {};
}

// Whether `pid` is still a running process: neither gone nor ended and not yet reaped (a zombie
// keeps its entry in /proc, without a root or namespaces to read).
inline bool still_running(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return false;
    size_t close = line.rfind(')');
    char state = 0;
    if (close == std::string::npos || std::sscanf(line.c_str() + close + 1, " %c", &state) != 1)
        return false;
    return state != 'Z' && state != 'X';
}

// What a content process sees of the machine, as far as a test can tell from outside.
struct Confinement {
    bool own_mount_namespace = false;
    bool seccomp_filter = false;
};

inline Confinement confinement_of(pid_t pid) {
    Confinement seen;
    std::error_code failed;
    auto theirs = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/ns/mnt", failed);
    auto ours = std::filesystem::read_symlink("/proc/self/ns/mnt", failed);
    seen.own_mount_namespace = !theirs.empty() && !ours.empty() && theirs != ours;
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        // 2: a filter of the process's own.
        if (line.rfind("Seccomp:", 0) == 0)
            seen.seccomp_filter = line.find('2') != std::string::npos;
    }
    return seen;
}

// Whether `path`, an absolute path of the machine, is there for the process `pid`: looked up
// through its root, as the process resolves it.
inline bool sees(pid_t pid, const std::string& path) {
    std::error_code failed;
    return std::filesystem::exists("/proc/" + std::to_string(pid) + "/root" + path, failed);
}

}  // namespace quillmark::testing
