// Whole-file rewrites that never leave a truncated or mixed file.
#pragma once

#include <filesystem>
#include <string_view>
#include <sys/types.h>

#include "util/error.hpp"

namespace telmoro::util {

// Writes `bytes` to a uniquely named temporary file beside `path`
// (O_CREAT|O_EXCL|O_NOFOLLOW, created with `mode`), fsyncs it, renames it over
// `path` and fsyncs the directory. Concurrent writers: the last rename wins,
// and every rename installs a whole file.
Status write_file_atomic(const std::filesystem::path& path, std::string_view bytes,
                         mode_t mode = 0644);

// Reads a whole file. Errors carry the operating system's message.
Result<std::string> read_file(const std::filesystem::path& path);

}  // namespace telmoro::util
