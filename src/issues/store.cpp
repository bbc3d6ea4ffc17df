// Locked read-modify-write of the issue file.
#include "issues/store.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <utility>

#include "issues/jsonl.hpp"
#include "util/os_error.hpp"

namespace telmoro::issues {

namespace {

// A bare file name has an empty parent, which open() would not accept; "." stands for the current
// directory.
std::filesystem::path directory_of(const std::filesystem::path& file) {
    auto dir = file.parent_path();
    return dir.empty() ? std::filesystem::path(".") : dir;
}

// The issue file may be absent (it reads as empty); anything but a regular
// file there (a committed link, say) is refused.
Status check_regular_or_absent(const std::filesystem::path& file) {
    // lstat does not follow a link, so a committed symbolic link is seen as a link and refused.
    struct stat st {};
    if (::lstat(file.c_str(), &st) != 0) {
        if (errno == ENOENT) return {};
        return fail(util::last_os_error());
    }
    if (!S_ISREG(st.st_mode)) {
        return fail(fmt::format("Refusing to use {}: not a regular file", file.string()));
    }
    return {};
}

}  // namespace

// Swapping under the mutex hands the old records to `issues`, whose destructor frees them after
// the lock is released.
void retire(std::vector<Issue> issues) {
    static std::mutex mutex;
    // Never destroyed, so that exit does not free the records either.
    static auto* kept = new std::vector<Issue>();
    {
        const std::lock_guard guard(mutex);
        kept->swap(issues);
    }
    // `issues` now holds the previous change's records, freed here.
}

IssueFileLock::IssueFileLock(int fd, std::filesystem::path issue_file)
    : fd_(fd), issue_file_(std::move(issue_file)) {}

// The moved-from guard is left with -1, so its destructor closes nothing and the lock stays with
// the new owner.
IssueFileLock::IssueFileLock(IssueFileLock&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), issue_file_(std::move(other.issue_file_)) {}

IssueFileLock& IssueFileLock::operator=(IssueFileLock&& other) noexcept {
    if (this != &other) {
        // Closing the descriptor this guard held releases its own lock before it takes the other
        // one.
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
        issue_file_ = std::move(other.issue_file_);
    }
    return *this;
}

// Closing the descriptor releases the lock.
IssueFileLock::~IssueFileLock() {
    if (fd_ >= 0) ::close(fd_);
}

Result<IssueFileLock> IssueFileLock::acquire(const std::filesystem::path& issue_file) {
    const auto dir = directory_of(issue_file);
    // O_NOFOLLOW makes a symbolic link fail with ELOOP, O_DIRECTORY makes a non-directory fail
    // with ENOTDIR, and O_CLOEXEC keeps the descriptor out of the git processes started while the
    // lock is held.
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        int err = errno;
        if (err == ENOTDIR || err == ELOOP) {
            return fail(fmt::format("Refusing to use {}: not a directory", dir.string()));
        }
        return fail(util::os_error(err));
    }
    // A signal interrupting the wait only restarts it; any other error closes the descriptor
    // before returning.
    while (::flock(fd, LOCK_EX) != 0) {
        if (errno == EINTR) continue;
        int err = errno;
        ::close(fd);
        return fail(util::os_error(err));
    }
    return IssueFileLock(fd, issue_file);
}

// The file type is checked under the lock on every call. The list is written only when `change`
// succeeded and asked for a write, and a failed write replaces that success with its error.
Result<Change> modify_jsonl(const IssueFileLock& lock, const IssueChange& change) {
    TELMORO_TRY(check_regular_or_absent(lock.issue_file()));
    auto issues = read_jsonl(lock.issue_file());
    if (!issues) return fail(std::move(issues).error());
    auto outcome = change(*issues);
    if (outcome && *outcome == Change::write) {
        if (auto written = write_jsonl(lock.issue_file(), *issues); !written) {
            outcome = fail(std::move(written).error());
        }
    }
    // The records are retired whatever the outcome, so an error still hands them to the shared
    // keeper.
    retire(std::move(*issues));
    return outcome;
}

Result<Change> modify_jsonl(const std::filesystem::path& issue_file, const IssueChange& change) {
    // The lock is released when `lock` goes out of scope, after the write's rename has finished.
    auto lock = IssueFileLock::acquire(issue_file);
    if (!lock) return fail(std::move(lock).error());
    return modify_jsonl(*lock, change);
}

}  // namespace telmoro::issues
