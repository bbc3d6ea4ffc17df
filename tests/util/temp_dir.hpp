// A temporary directory for one test, removed with everything in it.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>

namespace telmoro::test_util {

// Each instance owns one fresh directory under the system temporary path and removes it with its
// contents when destroyed.
class TempDir {
  public:
    TempDir() {
        std::string tmpl =
            (std::filesystem::temp_directory_path() / "telmoro-util-XXXXXX").string();
        // mkdtemp replaces the X characters in place and creates the directory; if it fails, path_
        // stays empty.
        if (::mkdtemp(tmpl.data())) path_ = tmpl;
    }
    ~TempDir() {
        std::error_code ec;
        // The error_code form keeps the destructor from throwing, and an empty path means there is
        // nothing to remove.
        if (!path_.empty()) std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

}  // namespace telmoro::test_util
