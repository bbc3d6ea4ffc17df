/*
 * Replaces a file's contents by writing a new temporary file beside it and renaming that over the
 * target, and reads a whole file back. write_file_atomic finds an unused temporary name, fill_temp
 * sets its mode, writes it with write_all, syncs and closes it, then the rename puts it in place
 * and sync_directory makes the new directory entry durable. Errors travel as errno values through
 * the helpers and become Error values only at the top.
 */
#include "util/atomic_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "util/os_error.hpp"
#include "util/random.hpp"
#include "util/unique_fd.hpp"

namespace telmoro::util {
namespace {

// Returns 0 or the errno of the failing write; a short write moves the pointer on and loops, and
// EINTR retries the same range.
int write_all(int fd, std::string_view bytes) {
    const char* p = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    return 0;
}

// Writes and syncs the temporary file; 0 or the errno of the failing step.
int fill_temp(UniqueFd& fd, std::string_view bytes, mode_t mode) {
    // fchmod sets `mode` exactly, whereas the mode given to open is reduced by the process umask.
    if (::fchmod(fd.get(), mode) != 0) return errno;
    if (const int err = write_all(fd.get(), bytes)) return err;
    // The data must reach the disk before the rename, or a crash could leave `path` naming an
    // empty or partial file.
    if (::fsync(fd.get()) != 0) return errno;
    // Close is checked because some file systems report write errors only when the file is closed.
    if (fd.close() != 0) return errno;
    return 0;
}

int sync_directory(const std::filesystem::path& dir) {
    // Opened only to be fsynced; O_DIRECTORY makes the open fail when `dir` is not a directory.
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return errno;
    int err = 0;
    // Some file systems cannot sync a directory; the rename is done either way.
    if (::fsync(fd) != 0 && errno != EINVAL && errno != EROFS) err = errno;
    ::close(fd);
    return err;
}

}  // namespace

Status write_file_atomic(const std::filesystem::path& path, std::string_view bytes, mode_t mode) {
    const std::filesystem::path dir =
        path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
    // Example: for notes.txt and pid 4242 the names are notes.txt.tmp.4242. plus eight hex
    // characters, in the same directory, so the rename stays within one file system.
    const std::string prefix = path.string() + ".tmp." + std::to_string(::getpid()) + ".";

    std::string temp;
    int raw = -1;
    // At most 16 names are tried; only EEXIST moves on to a new name, and any other open error
    // stops the loop at once.
    for (int attempt = 0; attempt < 16; ++attempt) {
        temp = prefix + random_hex(8);
        raw = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (raw >= 0 || errno != EEXIST) break;
    }
    if (raw < 0) return fail(last_os_error());

    UniqueFd fd(raw);
    int err = fill_temp(fd, bytes, mode);
    // The rename is tried only after a clean fill; on any failure the temporary file is unlinked
    // so nothing is left beside `path`.
    if (err == 0 && ::rename(temp.c_str(), path.c_str()) != 0) err = errno;
    if (err != 0) {
        ::unlink(temp.c_str());
        return fail(os_error(err));
    }
    // By now the new file is already in place, yet a failed directory sync is still reported as an
    // error.
    if (const int dir_err = sync_directory(dir)) return fail(os_error(dir_err));
    return {};
}

Result<std::string> read_file(const std::filesystem::path& path) {
    const int raw = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (raw < 0) return fail(last_os_error());
    UniqueFd fd(raw);
    struct stat st {};
    // 64 KiB is the starting buffer when the size is unknown: a pipe, a special file, a failed
    // fstat or an empty regular file.
    std::size_t cap = 65536;
    if (::fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0)
        cap = static_cast<std::size_t>(st.st_size) + 1;  // one more byte to see the end at once
    std::string out(cap, '\0');
    std::size_t len = 0;
    for (;;) {
        // The buffer doubles whenever it is full, so a file that grows while it is read, or whose
        // size was wrong, is still read to its end.
        if (len == out.size()) out.resize(out.size() * 2);
        const ssize_t n = ::read(fd.get(), out.data() + len, out.size() - len);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(last_os_error());
        }
        if (n == 0) break;
        len += static_cast<std::size_t>(n);
    }
    out.resize(len);
    return out;
}

}  // namespace telmoro::util
