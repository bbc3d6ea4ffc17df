/*
 * Creates a private temporary file holding a text, runs the user's editor on it with the terminal
 * inherited, and reads the result back as UTF-8. create_edit_file must come before run_editor.
 * run_editor removes the file itself only when the editor cannot start or exits non-zero;
 * otherwise the caller removes it once the text is stored, and text_kept names the path in errors
 * that leave it behind. The file name carries the process id, and an existing file of that name is
 * replaced only when it is a regular file owned by the effective user.
 */
#include "tui/actions/editor.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>

#include "tui/term/tty.hpp"
#include "util/atomic_file.hpp"
#include "util/os_error.hpp"
#include "util/process.hpp"
#include "util/unique_fd.hpp"
#include "util/utf8.hpp"

namespace telmoro::tui {
namespace {

int open_exclusive(const std::filesystem::path& path) {
    // O_CREAT with O_EXCL fails with EEXIST when the name already exists, O_NOFOLLOW refuses a
    // symbolic link, mode 0600 allows only the owner, and O_CLOEXEC keeps the descriptor out of
    // the editor process.
    return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
}

// Only a regular file that belongs to us is ours to replace; a link or
// another user's file at that name is someone else's doing.
bool remove_own_leftover(const std::filesystem::path& path) {
    struct stat st {};
    // lstat looks at a link itself rather than its target; a name that does not exist counts as
    // removed.
    if (::lstat(path.c_str(), &st) != 0) return errno == ENOENT;
    if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) return false;
    return ::unlink(path.c_str()) == 0;
}

void remove_quietly(const std::filesystem::path& path) {
    std::error_code ec;
    std::filesystem::remove(path, ec);
}

}  // namespace

std::string editor_command() {
    // EDITOR is tried before VISUAL; a value that is not valid UTF-8 is skipped like an unset one.
    for (const char* name : {"EDITOR", "VISUAL"}) {
        const char* value = std::getenv(name);
        if (value && util::is_valid_utf8(value)) return value;
    }
    return "vi";
}

std::string edit_file_name(std::string_view stem) {
    return fmt::format("{}{}.md", stem, ::getpid());
}

Result<std::filesystem::path> create_edit_file(std::string_view name, std::string_view content) {
    std::error_code ec;
    const std::filesystem::path dir = std::filesystem::temp_directory_path(ec);
    if (ec) return fail(fmt::format("Cannot find the temporary directory: {}", ec.message()));
    const std::filesystem::path path = dir / name;
    util::UniqueFd fd(open_exclusive(path));
    // One retry only, and only after EEXIST and a successful removal; any other failure is
    // reported as it is.
    if (!fd.valid() && errno == EEXIST && remove_own_leftover(path))
        fd = util::UniqueFd(open_exclusive(path));
    if (!fd.valid())
        return fail(util::last_os_error().context(fmt::format("Cannot create {}", path.string())));
    const Status written = term::write_all(fd.get(), content);
    // A failed close counts as a failed write: when the write succeeded, the error comes from
    // errno after the close, and the partial file is removed.
    if (!written || fd.close() != 0) {
        const Error error = written ? util::last_os_error() : written.error();
        remove_quietly(path);
        return fail(error.context(fmt::format("Cannot write {}", path.string())));
    }
    return path;
}

Result<std::string> run_editor(const std::filesystem::path& path) {
    const std::string editor = editor_command();
    util::ProcessOptions options;
    options.inherit_stdio = true;
    auto run = util::run_process({editor, path.string()}, options);
    if (!run) {
        remove_quietly(path);
        return fail(fmt::format("Failed to launch editor '{}': {}", editor,
                                util::start_error_text(run.error())));
    }
    if (!run->success()) {
        remove_quietly(path);
        return fail("Editor exited with non-zero status");
    }
    auto text = util::read_file(path);
    if (!text) return fail(text_kept(text.error(), path));
    // Text that is not valid UTF-8 is refused with the file kept, so the user can still recover
    // it.
    if (!util::is_valid_utf8(*text))
        return fail(text_kept(Error(fmt::format("{} is not valid UTF-8", path.string())), path));
    return std::move(*text);
}

Error text_kept(const Error& error, const std::filesystem::path& path) {
    return Error(fmt::format("{} (your text is kept in {})", error.message(), path.string()));
}

}  // namespace telmoro::tui
