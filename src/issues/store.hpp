// Locked read-modify-write of the issue file: concurrent commands never lose changes.
#pragma once

#include <filesystem>
#include <functional>
#include <vector>

#include "issues/issue.hpp"
#include "util/error.hpp"

namespace telmoro::issues {

// An exclusive flock on the directory that holds an issue file (the
// worktree's `.telmoro`), held for the guard's lifetime. A lock on the
// directory rather than a lock file adds nothing that git would see.
// flock belongs to the open file: taking a second guard on the same directory
// in the same process blocks, so pass the held guard along instead.
class IssueFileLock {
  public:
    // Blocks until the lock is held. Refuses a directory that is a symbolic
    // link or not a directory.
    static Result<IssueFileLock> acquire(const std::filesystem::path& issue_file);

    IssueFileLock(IssueFileLock&& other) noexcept;
    IssueFileLock& operator=(IssueFileLock&& other) noexcept;
    IssueFileLock(const IssueFileLock&) = delete;
    IssueFileLock& operator=(const IssueFileLock&) = delete;
    ~IssueFileLock();

    const std::filesystem::path& issue_file() const { return issue_file_; }

  private:
    IssueFileLock(int fd, std::filesystem::path issue_file);
    int fd_ = -1;
    std::filesystem::path issue_file_;
};

// What a change function tells modify_jsonl.
enum class Change { write, no_change };

// Changes the loaded issues in place. An error or Change::no_change leaves the
// file byte for byte as it was.
using IssueChange = std::function<Result<Change>(std::vector<Issue>&)>;

// Keeps `issues` until the next call or the end of the process, freeing the
// ones kept before. Freeing every record of a large file costs a command a
// good part of its time just before it exits and the memory goes anyway; at
// most one file's worth is held.
void retire(std::vector<Issue> issues);

// Takes the lock, reads the file (read_jsonl), runs `change`, writes the list
// back (write_jsonl) when asked to, and releases the lock after the rename.
// Returns what `change` returned, or the first error.
Result<Change> modify_jsonl(const std::filesystem::path& issue_file, const IssueChange& change);

// The same under a lock the caller already holds (sync holds it across
// several git steps).
Result<Change> modify_jsonl(const IssueFileLock& lock, const IssueChange& change);

}  // namespace telmoro::issues
