/*
 * Handles POSIX paths as text; the one thing asked of the system is the working directory, in
 * resolve. Both join and resolve glue their parts together and leave the clean-up to normalize,
 * while extname works on what basename returns. Symbolic links are not followed, so folding
 * "link/.." away can name another directory than the kernel would reach.
 */
#include "shell/core/path_text.hpp"

#include <unistd.h>

#include <climits>

namespace quillmark::shell::path {
namespace {

std::string_view trim_trailing_slashes(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    return path;
}

}  // namespace

bool is_absolute(std::string_view path) {
    return !path.empty() && path.front() == '/';
}

// "/a/./b/../c/" becomes "/a/c/": a trailing slash survives, as a single one.
std::string normalize(std::string_view path) {
    if (path.empty()) return ".";
    bool absolute = is_absolute(path);
    bool trailing = path.back() == '/';
    std::vector<std::string_view> segments;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        std::string_view segment = path.substr(start, end - start);
        if (segment == "..") {
            // A ".." cancels the named segment before it. With none to cancel, a relative path
            // keeps it ("../../a" stays), and an absolute one drops it ("/../a" is "/a").
            if (!segments.empty() && segments.back() != "..") {
                segments.pop_back();
            } else if (!absolute) {
                segments.push_back(segment);
            }
        } else if (!segment.empty() && segment != ".") {
            segments.push_back(segment);
        }
        start = end + 1;
    }
    std::string out = absolute ? "/" : "";
    for (size_t i = 0; i < segments.size(); ++i) {
        if (i > 0) out += '/';
        out += segments[i];
    }
    // "a/../" leaves no segments and gives ".", without its trailing slash.
    if (out.empty()) return absolute ? "/" : ".";
    if (trailing && out != "/") out += '/';
    return out;
}

std::string join(const std::vector<std::string>& parts) {
    std::string joined;
    for (const auto& part : parts) {
        if (part.empty()) continue;
        if (!joined.empty()) joined += '/';
        joined += part;
    }
    return normalize(joined);
}

std::string resolve(const std::vector<std::string>& parts) {
    std::string resolved;
    // Runs from the right and stops at the first absolute part: "/a", "/b", "c" give "/b/c".
    for (auto it = parts.rbegin(); it != parts.rend() && !is_absolute(resolved); ++it) {
        if (it->empty()) continue;
        resolved = resolved.empty() ? *it : *it + "/" + resolved;
    }
    if (!is_absolute(resolved)) {
        char cwd[PATH_MAX];
        // The root stands in when the working directory cannot be read, so the result is still
        // absolute.
        std::string base = getcwd(cwd, sizeof cwd) ? cwd : "/";
        resolved = resolved.empty() ? base : base + "/" + resolved;
    }
    std::string out = normalize(resolved);
    // normalize keeps a trailing slash; here it goes, except for the root.
    if (out.size() > 1 && out.back() == '/') out.pop_back();
    return out;
}

std::string dirname(std::string_view path) {
    if (path.empty()) return ".";
    path = trim_trailing_slashes(path);
    if (path == "/") return "/";
    auto slash = path.rfind('/');
    if (slash == std::string_view::npos) return ".";
    // Repeated slashes go too: "/a//b" gives "/a". An empty head means the parent is the root.
    std::string_view head = trim_trailing_slashes(path.substr(0, slash));
    return head.empty() ? "/" : std::string(head);
}

std::string basename(std::string_view path, const std::optional<std::string>& extension) {
    path = trim_trailing_slashes(path);
    if (path == "/") return "";
    auto slash = path.rfind('/');
    std::string name(slash == std::string_view::npos ? path : path.substr(slash + 1));
    // A name equal to the extension is kept whole.
    if (extension && !extension->empty() && name.size() > extension->size() &&
        name.ends_with(*extension)) {
        name.resize(name.size() - extension->size());
    }
    return name;
}

std::string extname(std::string_view path) {
    std::string name = basename(path);
    auto dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return "";
    return name.substr(dot);
}

}  // namespace quillmark::shell::path
