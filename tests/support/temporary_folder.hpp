#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace quillmark::testing {

// A folder of the test's own under /tmp (its canonical path: no symbolic link on the way),
// removed with everything in it.
class TemporaryFolder {
  public:
    TemporaryFolder() {
        char pattern[] = "/tmp/quillmark-test-XXXXXX";
        if (!mkdtemp(pattern)) throw std::runtime_error("mkdtemp failed");
        m_path = std::filesystem::canonical(pattern);
    }
    ~TemporaryFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

    const std::filesystem::path& path() const { return m_path; }
    std::string operator/(const std::string& relative) const {
        return (m_path / relative).string();
    }
    // Writes `text` to the file at `relative`, making the folders on the way; gives its path.
    std::string write(const std::string& relative, const std::string& text) const {
        std::filesystem::create_directories((m_path / relative).parent_path());
        std::ofstream(m_path / relative) << text;
        return *this / relative;
    }
    // The files and folders under `relative`, as paths relative to this folder: what a run
    // left there.
    std::vector<std::string> files_under(const std::string& relative) const {
        std::vector<std::string> found;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(m_path / relative))
            found.push_back(entry.path().lexically_relative(m_path).string());
        return found;
    }

  private:
    std::filesystem::path m_path;
};

}  // namespace quillmark::testing
