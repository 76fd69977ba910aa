#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// POSIX path operations on text, for the path plugin, with the usual semantics of script runtimes:
// join("a", "../b") is "b", dirname("/a/b/") is "/a", extname(".profile") is "".
namespace quillmark::shell::path {

std::string normalize(std::string_view path);
std::string join(const std::vector<std::string>& parts);
std::string resolve(const std::vector<std::string>& parts);
std::string dirname(std::string_view path);
std::string basename(std::string_view path,
                     const std::optional<std::string>& extension = std::nullopt);
std::string extname(std::string_view path);
bool is_absolute(std::string_view path);

}  // namespace quillmark::shell::path
