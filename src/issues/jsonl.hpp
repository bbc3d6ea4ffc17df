// The issue file: one issue a line; lenient per line, strict per file.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "issues/issue.hpp"
#include "util/error.hpp"

namespace telmoro::issues {

// Reads the issue file. A missing file gives no issues; any other failure
// (a directory, invalid UTF-8, an I/O error) is an error. Bad lines and issues
// with an empty id or title are skipped; status and priority are normalised;
// a repeated id keeps its first position and its last content.
Result<std::vector<Issue>> read_jsonl(const std::filesystem::path& path);

struct ParseOptions {
    // Apply normalize_status / normalize_priority_value to every issue read.
    bool normalize = true;
};

// The line rules of read_jsonl applied to text already in memory (for example
// the file as stored in a git revision). Never fails; does not check UTF-8.
std::vector<Issue> parse_jsonl(std::string_view text, ParseOptions options = {});

// Writes the issues sorted by id (stable, byte order; the caller's list is not
// touched) to `<name>.jsonl.tmp` beside `path`, fsyncs it and renames it over
// `path`. The temporary file is created afresh, never through a link.
// Writers that may run concurrently go through modify_jsonl (store.hpp).
struct WriteOptions {
    // fsync the temporary file before the rename and the directory after it.
    bool durable = true;
};
Status write_jsonl(const std::filesystem::path& path, const std::vector<Issue>& issues,
                   WriteOptions options = {});
// The same; `before_replace` runs once the temporary file is written, before
// it replaces the file, and a failure of it stops the write (the temporary
// file is removed) and is returned.
Status write_jsonl(const std::filesystem::path& path, const std::vector<Issue>& issues,
                   WriteOptions options, const std::function<Status()>& before_replace);

// The file content write_jsonl would write.
std::string serialize_jsonl(const std::vector<Issue>& issues);

// `path` with its extension replaced by "jsonl.tmp".
std::filesystem::path jsonl_temp_path(const std::filesystem::path& path);

// Stable sort by id, comparing bytes.
void sort_by_id(std::vector<Issue>& issues);

// `first` in its order, then every issue of `second` whose id is not in `first`.
std::vector<Issue> merge_issues(std::vector<Issue> first, std::vector<Issue> second);

}  // namespace telmoro::issues
