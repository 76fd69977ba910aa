/*
 * Supplies the launch benchmarks with process trees read from /proc, pixels from the X root
 * window, temporary folders, Chromium's command line and a median. The functions share no state. A
 * failure in make_folder is thrown and becomes exit status 1 in run_benchmark, while pixel_at and
 * find_chromium report theirs in the return value.
 */
#include "support.hpp"

#include <X11/Xutil.h>
#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <stdexcept>

namespace quillmark::bench {

std::vector<pid_t> process_group(pid_t root) {
    std::map<pid_t, std::vector<pid_t>> children;
    if (DIR* proc = opendir("/proc")) {
        while (dirent* entry = readdir(proc)) {
            pid_t pid = std::atoi(entry->d_name);
            // Names that are not numbers, such as "self", become 0 in atoi and are skipped.
            if (pid <= 0) continue;
            std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
            std::string text((std::istreambuf_iterator<char>(stat)), {});
            // The process name stands in parentheses and may hold spaces or parentheses itself, so
            // fields are counted from the last one: "42 (a) b) S 7" gives state S and parent 7.
            auto close = text.rfind(')');
            if (close == std::string::npos) continue;
            char state;
            int parent;
            if (std::sscanf(text.c_str() + close + 1, " %c %d", &state, &parent) == 2)
                children[parent].push_back(pid);
        }
        closedir(proc);
    }
    std::vector<pid_t> group{root};
    // The list grows while it is walked, hence the index, which stays valid when push_back
    // reallocates. Root 10 with children 11 and 12, and 13 under 11, gives 10, 11, 12, 13.
    for (size_t i = 0; i < group.size(); ++i)
        for (pid_t child : children[group[i]]) group.push_back(child);
    return group;
}

unsigned long pixel_at(Display* display, int x, int y) {
    XImage* image = XGetImage(display, DefaultRootWindow(display), x, y, 1, 1, AllPlanes, ZPixmap);
    // A failed read looks the same as a black pixel.
    if (!image) return 0;
    unsigned long pixel = XGetPixel(image, 0, 0) & 0xffffff;
    XDestroyImage(image);
    return pixel;
}

std::string make_folder(const char* name) {
    std::string pattern = std::string("/tmp/quillmark-bench-") + name + "-XXXXXX";
    // mkdtemp overwrites the X's in place, so pattern holds the real path afterwards.
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    return pattern;
}

std::optional<std::string> find_chromium() {
    for (const char* candidate : {"/usr/bin/chromium", "/usr/bin/chromium-browser"})
        if (access(candidate, X_OK) == 0) return std::string(candidate);
    return std::nullopt;
}

std::vector<std::string> chromium_arguments(const std::string& page, const std::string& profile,
                                            int width, int height, int screen_width,
                                            int screen_height) {
    std::vector<std::string> arguments{
        "--app=" + page,
        "--user-data-dir=" + profile,
        "--window-size=" + std::to_string(width) + "," + std::to_string(height),
        "--window-position=" + std::to_string((screen_width - width) / 2) + "," +
            std::to_string((screen_height - height) / 2),
        "--no-first-run",
        "--no-default-browser-check",
        "--password-store=basic",
    };
    // Chromium refuses to start as root with its sandbox on.
    if (geteuid() == 0) arguments.push_back("--no-sandbox");
    return arguments;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    size_t n = values.size();
    // Seven values give the one at index 3; four give the mean of those at 1 and 2.
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

int run_benchmark(const char* name, int (*body)(int, char**), int argc, char** argv) {
    try {
        return body(argc, argv);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s: %s\n", name, error.what());
        return 1;
    }
}

}  // namespace quillmark::bench
