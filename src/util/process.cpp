/*
 * Starts child processes with posix_spawn from an argv vector and collects what they print. run
 * resolves the program on a PATH that extra_env may override, builds the environment, opens pipes
 * for the streams being fed or captured, and sets file actions and signal attributes; after the
 * spawn it closes the child's pipe ends, lets pump feed standard input and drain both outputs
 * until all three are closed, then reaps the child and decodes its output as UTF-8. run_process
 * and run_process_streaming differ only in the callback handed to run. Start failures carry the
 * kStartPrefix wording that start_error_text strips again.
 */
#include "util/process.hpp"

#include "util/process_stream.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "util/os_error.hpp"
#include "util/unique_fd.hpp"
#include "util/utf8.hpp"

extern char** environ;

namespace telmoro::util {
namespace {

constexpr std::string_view kStartPrefix = "Failed to run '";
// Searched when PATH is unset, by both find_on_path and run.
constexpr const char* kDefaultPath = "/usr/local/bin:/usr/bin:/bin";

// This wording must stay in step with start_error_text, which cuts the message after the first "':
// " past the prefix.
Error start_error(const std::string& program, int err) {
    return Error(std::string(kStartPrefix) + program + "': " + os_error_text(err));
}

// stat follows symbolic links, so a link to an executable regular file is accepted; a directory is
// refused even though it passes X_OK.
bool is_executable_file(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
           ::access(path.c_str(), X_OK) == 0;
}

std::optional<std::filesystem::path> search_path(const std::string& program,
                                                 std::string_view path_var) {
    if (program.empty()) return std::nullopt;
    // A name with a slash is taken as a path as it stands and never searched.
    if (program.find('/') != std::string::npos) {
        if (is_executable_file(program)) return std::filesystem::path(program);
        return std::nullopt;
    }
    std::size_t start = 0;
    for (;;) {
        const std::size_t colon = path_var.find(':', start);
        std::string_view dir = path_var.substr(
            start, colon == std::string_view::npos ? std::string_view::npos : colon - start);
        // An empty PATH entry, as in "/bin::/usr/bin" or from a leading or trailing colon, stands
        // for the current directory; with "a:b" and program x, a/x is tried before b/x.
        std::string candidate = dir.empty() ? std::string(".") : std::string(dir);
        candidate += '/';
        candidate += program;
        if (is_executable_file(candidate)) return std::filesystem::path(candidate);
        if (colon == std::string_view::npos) return std::nullopt;
        start = colon + 1;
    }
}

// The part before the first '=', or the whole entry when it has none, as a bare NAME does.
std::string_view env_name(std::string_view entry) {
    return entry.substr(0, entry.find('='));
}

// The inherited environment with the extra entries applied.
std::vector<std::string> merged_env(const std::vector<std::string>& extra) {
    std::vector<std::string> env;
    // An inherited entry is dropped when any extra entry has its name, whether that extra sets a
    // value or only names it.
    for (char** e = environ; e && *e; ++e) {
        const std::string_view entry(*e);
        bool replaced = false;
        for (const std::string& x : extra)
            if (env_name(x) == env_name(entry)) replaced = true;
        if (!replaced) env.emplace_back(entry);
    }
    // Only extras containing '=' are added, so a bare NAME just removes the variable; extras
    // sharing a name are all appended.
    for (const std::string& x : extra)
        if (x.find('=') != std::string::npos) env.push_back(x);
    return env;
}

// The pointers borrow the strings in `v`, so `v` must outlive the result and stay unchanged; the
// trailing null ends the array as exec expects.
std::vector<char*> c_strings(const std::vector<std::string>& v) {
    std::vector<char*> out;
    out.reserve(v.size() + 1);
    for (const std::string& s : v) out.push_back(const_cast<char*>(s.c_str()));
    out.push_back(nullptr);
    return out;
}

struct Pipe {
    UniqueFd read;
    UniqueFd write;
};

// Both ends close on exec and sit above the three standard descriptors, so
// the child's dup2 onto 0-2 never meets one of them.
int make_pipe(Pipe& p) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return errno;
    for (int& fd : fds) {
        // pipe2 hands out the lowest free descriptors, which are among 0-2 when a standard stream
        // is closed; such an end is moved to 3 or above.
        if (fd > 2) continue;
        const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
        // errno is saved before close can overwrite it.
        const int err = errno;
        ::close(fd);
        fd = moved;
        if (moved < 0) {
            // The end just moved now holds -1 and is skipped; only the other end is closed.
            if (fds[0] >= 0) ::close(fds[0]);
            if (fds[1] >= 0) ::close(fds[1]);
            return err;
        }
    }
    p.read = UniqueFd(fds[0]);
    p.write = UniqueFd(fds[1]);
    return 0;
}

// Owns the file actions and attributes for one posix_spawn call and destroys them on every return
// path of run.
class SpawnSetup {
  public:
    SpawnSetup() {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attr);
    }
    ~SpawnSetup() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attr);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
};

// Writing to a child that closed its standard input must give EPIPE, not kill
// this process: unless SIGPIPE is already ignored, block it for the duration
// and discard one that became pending meanwhile.
class SigpipeBlock {
  public:
    SigpipeBlock() {
        struct sigaction sa {};
        // Already ignored: nothing is blocked and active_ stays false, so the destructor does
        // nothing.
        if (::sigaction(SIGPIPE, nullptr, &sa) == 0 && sa.sa_handler == SIG_IGN) return;
        sigemptyset(&set_);
        sigaddset(&set_, SIGPIPE);
        sigset_t pending;
        sigpending(&pending);
        // A SIGPIPE pending before the block is left alone; only one raised during the block is
        // consumed later.
        was_pending_ = sigismember(&pending, SIGPIPE) == 1;
        active_ = pthread_sigmask(SIG_BLOCK, &set_, &old_) == 0;
    }
    ~SigpipeBlock() {
        if (!active_) return;
        sigset_t pending;
        // A zero-timeout sigtimedwait takes the pending SIGPIPE so restoring the mask below does
        // not deliver it.
        if (!was_pending_ && sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1) {
            const timespec zero{};
            while (sigtimedwait(&set_, nullptr, &zero) < 0 && errno == EINTR) {
            }
        }
        pthread_sigmask(SIG_SETMASK, &old_, nullptr);
    }
    SigpipeBlock(const SigpipeBlock&) = delete;
    SigpipeBlock& operator=(const SigpipeBlock&) = delete;

  private:
    sigset_t set_{};
    sigset_t old_{};
    bool was_pending_ = false;
    bool active_ = false;
};

// Reads what is available; false at end of stream or on a read error.
bool read_some(int fd, std::string& into) {
    // Grows `into` by 64 KiB, reads into that tail and trims back to the bytes actually read.
    constexpr std::size_t kChunk = 65536;
    const std::size_t len = into.size();
    into.resize(len + kChunk);
    ssize_t n;
    do {
        n = ::read(fd, into.data() + len, kChunk);
    } while (n < 0 && errno == EINTR);
    into.resize(len + (n > 0 ? static_cast<std::size_t>(n) : 0));
    if (n > 0) return true;
    // EAGAIN keeps the stream open; end of stream or any other error closes it.
    return n < 0 && errno == EAGAIN;
}

// Feeds stdin and drains stdout/stderr together, so that no pipe fills up
// while the child waits for another; returns 0 or the errno of poll.
int pump(UniqueFd& in, std::string_view input, UniqueFd& out, UniqueFd& err, std::string& out_bytes,
         std::string& err_bytes, const std::function<void(std::string_view)>& on_out) {
    std::size_t written = 0;
    // With no input to send, or when non-blocking mode cannot be set, the write end is closed at
    // once and the child sees end of input.
    if (in.valid() && (input.empty() || ::fcntl(in.get(), F_SETFL, O_NONBLOCK) != 0)) in.reset();
    // The output ends close at end of stream, once every writer in the child has closed them, so
    // the loop runs until the child is done with all three.
    while (in.valid() || out.valid() || err.valid()) {
        pollfd fds[3];
        nfds_t n = 0;
        int idx_in = -1, idx_out = -1, idx_err = -1;
        if (out.valid()) idx_out = static_cast<int>(n), fds[n++] = {out.get(), POLLIN, 0};
        if (err.valid()) idx_err = static_cast<int>(n), fds[n++] = {err.get(), POLLIN, 0};
        if (in.valid()) idx_in = static_cast<int>(n), fds[n++] = {in.get(), POLLOUT, 0};
        // No timeout: poll blocks until a stream is ready or hung up, and EINTR simply polls
        // again.
        if (::poll(fds, n, -1) < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        // Any revents, POLLHUP and POLLERR included, leads to a read, and that read's end of
        // stream or error closes the descriptor.
        if (idx_out >= 0 && fds[idx_out].revents != 0) {
            if (!read_some(out.get(), out_bytes)) out.reset();
            // With a callback each chunk is handed over and cleared, so out_bytes ends empty and
            // the result's stdout_text stays empty.
            if (on_out && !out_bytes.empty()) {
                on_out(out_bytes);
                out_bytes.clear();
            }
        }
        if (idx_err >= 0 && fds[idx_err].revents != 0 && !read_some(err.get(), err_bytes))
            err.reset();
        if (idx_in >= 0 && fds[idx_in].revents != 0) {
            // At most 64 KiB per write; being non-blocking, the pipe may take less, and the rest
            // waits for the next POLLOUT.
            const std::size_t chunk = std::min<std::size_t>(input.size() - written, 65536);
            const ssize_t w = ::write(in.get(), input.data() + written, chunk);
            if (w > 0) written += static_cast<std::size_t>(w);
            // A child that stops reading early (EPIPE) simply gets no more input.
            if ((w < 0 && errno != EAGAIN && errno != EINTR) || written == input.size()) in.reset();
        }
    }
    return 0;
}

// Retries waitpid on EINTR; returns 0 with `status` filled, or the errno of the failed wait.
int wait_child(pid_t pid, int& status) {
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return errno;
    }
    return 0;
}

void decode_into(std::string& bytes, std::string& text, bool& valid) {
    // Valid bytes are moved into `text`, leaving `bytes` emptied; invalid ones are converted into
    // a new string with replacements.
    valid = is_valid_utf8(bytes);
    text = valid ? std::move(bytes) : lossy_utf8(bytes);
}

}  // namespace

std::optional<std::filesystem::path> find_on_path(const std::string& program) {
    const char* path = std::getenv("PATH");
    return search_path(program, path ? path : kDefaultPath);
}

std::string start_error_text(const Error& error) {
    const std::string& m = error.message();
    if (m.starts_with(kStartPrefix)) {
        // Example: "Failed to run 'git': No such file or directory (os error 2)" yields the text
        // after "': "; any other message is returned whole.
        const std::size_t sep = m.find("': ", kStartPrefix.size());
        if (sep != std::string::npos) return m.substr(sep + 3);
    }
    return m;
}

namespace {

Result<ProcessOutput> run(const std::vector<std::string>& argv, const ProcessOptions& options,
                          const std::function<void(std::string_view)>& on_stdout) {
    // An empty argv is reported as a start failure with ENOENT and an empty program name.
    if (argv.empty()) return fail(start_error("", ENOENT));
    const std::string& program = argv[0];

    std::vector<std::string> env_store;
    char** envp = environ;
    std::string_view path_var = kDefaultPath;
    if (const char* p = std::getenv("PATH")) path_var = p;
    if (!options.extra_env.empty()) {
        env_store = merged_env(options.extra_env);
        for (const std::string& e : options.extra_env)
            if (env_name(e) == "PATH" && e.size() > 5) path_var = std::string_view(e).substr(5);
    }
    std::vector<char*> env_ptrs;
    // env_ptrs points into env_store, so both must live until posix_spawn returns.
    if (!options.extra_env.empty()) {
        env_ptrs = c_strings(env_store);
        envp = env_ptrs.data();
    }

    std::string exe = program;
    // The lookup is done here rather than by posix_spawnp, so a PATH given in extra_env is the one
    // searched.
    if (program.find('/') == std::string::npos) {
        const auto found = search_path(program, path_var);
        if (!found) return fail(start_error(program, ENOENT));
        exe = found->string();
    }
    const std::vector<char*> argv_ptrs = c_strings(argv);

    SpawnSetup setup;
    Pipe in, out, err;
    const bool inherit = options.inherit_stdio;
    const bool feed = !inherit && options.stdin_text.has_value();
    const bool capture = !inherit && options.capture;
    int rc = 0;
    // When a later pipe fails, the pipes already made are closed by their UniqueFd owners on
    // return.
    if (feed && (rc = make_pipe(in)) != 0) return fail(start_error(program, rc));
    if (capture && ((rc = make_pipe(out)) != 0 || (rc = make_pipe(err)) != 0))
        return fail(start_error(program, rc));

    posix_spawn_file_actions_t* fa = &setup.actions;
    // With inherit_stdio no stream actions are added and descriptors 0-2 pass to the child
    // unchanged.
    if (!inherit) {
        // Without stdin_text the child reads /dev/null instead of this process's input.
        if (feed)
            posix_spawn_file_actions_adddup2(fa, in.read.get(), 0);
        else
            posix_spawn_file_actions_addopen(fa, 0, "/dev/null", O_RDONLY, 0);
        if (capture) {
            posix_spawn_file_actions_adddup2(fa, out.write.get(), 1);
            posix_spawn_file_actions_adddup2(fa, err.write.get(), 2);
        } else {
            posix_spawn_file_actions_addopen(fa, 1, "/dev/null", O_WRONLY, 0);
            posix_spawn_file_actions_addopen(fa, 2, "/dev/null", O_WRONLY, 0);
        }
    }
    std::string cwd;
    if (options.cwd) {
        cwd = options.cwd->string();
        posix_spawn_file_actions_addchdir_np(fa, cwd.c_str());
    }
    // Descriptors that some library opened without O_CLOEXEC stay here too.
    posix_spawn_file_actions_addclosefrom_np(fa, 3);

    sigset_t no_signals, all_signals;
    sigemptyset(&no_signals);
    sigfillset(&all_signals);
    // The child starts with no signal blocked and every signal at its default disposition,
    // whatever this process blocks or ignores, such as SIGPIPE below.
    posix_spawnattr_setsigmask(&setup.attr, &no_signals);
    posix_spawnattr_setsigdefault(&setup.attr, &all_signals);
    posix_spawnattr_setflags(&setup.attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    pid_t pid = -1;
    rc = ::posix_spawn(&pid, exe.c_str(), fa, &setup.attr, argv_ptrs.data(), envp);
    // posix_spawn returns its error number instead of setting errno.
    if (rc != 0) return fail(start_error(program, rc));

    // The parent's copies of the child's ends are closed so pump sees end of stream once the child
    // closes its outputs.
    in.read.reset();
    out.write.reset();
    err.write.reset();

    ProcessOutput result;
    std::string out_bytes, err_bytes;
    int pump_err = 0;
    if (feed || capture) {
        std::optional<SigpipeBlock> sigpipe;
        // SIGPIPE is blocked only while there is input to write.
        if (feed) sigpipe.emplace();
#ifdef F_SETPIPE_SZ
        // A larger pipe lets a streaming child run ahead while a piece is parsed.
        if (on_stdout) (void)::fcntl(out.read.get(), F_SETPIPE_SZ, 1 << 20);
#endif
        pump_err = pump(in.write, feed ? std::string_view(*options.stdin_text) : std::string_view(),
                        out.read, err.read, out_bytes, err_bytes, on_stdout);
        // When poll itself fails, the child is killed so the wait below cannot hang on a child
        // still writing.
        if (pump_err != 0) ::kill(pid, SIGKILL);
    }
    int status = 0;
    const int wait_err = wait_child(pid, status);
    // The poll error takes precedence over the wait error in the message.
    if (pump_err != 0 || wait_err != 0)
        return fail(Error("Failed to wait for '" + program +
                          "': " + os_error_text(pump_err != 0 ? pump_err : wait_err)));

    if (WIFSIGNALED(status)) {
        result.signaled = true;
        // Example: a child killed by SIGKILL (9) reports exit_code 137 with signaled set.
        result.exit_code = 128 + WTERMSIG(status);
    } else if (WIFEXITED(status)) {
        result.exit_code = WEXITSTATUS(status);
    }
    decode_into(out_bytes, result.stdout_text, result.stdout_valid_utf8);
    decode_into(err_bytes, result.stderr_text, result.stderr_valid_utf8);
    return result;
}

}  // namespace

Result<ProcessOutput> run_process(const std::vector<std::string>& argv,
                                  const ProcessOptions& options) {
    // An empty callback leaves all standard output in the result.
    return run(argv, options, {});
}

Result<ProcessOutput> run_process_streaming(const std::vector<std::string>& argv,
                                            const ProcessOptions& options,
                                            const std::function<void(std::string_view)>& on_stdout) {
    return run(argv, options, on_stdout);
}

Result<ProcessOutput> run_process(const std::vector<std::string>& argv,
                                  const std::filesystem::path& cwd) {
    // Everything but cwd keeps its default: output captured, standard input from /dev/null.
    ProcessOptions options;
    options.cwd = cwd;
    return run_process(argv, options);
}

}  // namespace telmoro::util
