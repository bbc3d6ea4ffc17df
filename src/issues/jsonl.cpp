// Reading and writing the issue file.
#include "issues/jsonl.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unordered_map>
#include <unordered_set>

#include <simdjson.h>

#include "issues/issue_json.hpp"
#include "issues/record_reader.hpp"
#include "util/os_error.hpp"
#include "util/unique_fd.hpp"
#include "util/utf8.hpp"

namespace telmoro::issues {

namespace {

constexpr std::string_view kInvalidUtf8 = "stream did not contain valid UTF-8";

// A read-only private mapping of a whole file; pages are faulted in up front.
class MappedFile {
public:
    MappedFile() = default;
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;
    ~MappedFile() {
        if (data_) ::munmap(data_, size_);
    }
    bool map(int fd, std::size_t size) {
        void* p = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
        if (p == MAP_FAILED) return false;
        data_ = p;
        size_ = size;
        return true;
    }
    std::string_view view() const { return {static_cast<const char*>(data_), size_}; }

private:
    void* data_ = nullptr;
    std::size_t size_ = 0;
};

Result<std::string> read_all(int fd) {
    std::string text;
    char buf[65536];
    while (true) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(util::last_os_error());
        }
        if (n == 0) return text;
        text.append(buf, static_cast<std::size_t>(n));
    }
}

inline bool is_canonical_priority(const std::string& p) {
    return p.size() == 1 && p[0] >= '0' && p[0] <= '4';
}

void normalize(Issue& issue) {
    if (issue.status != "open" && issue.status != "in_progress" && issue.status != "closed") {
        issue.status = normalize_status(issue.status);
    }
    if (!is_canonical_priority(issue.priority)) {
        issue.priority = normalize_priority_value(issue.priority);
    }
}

// Lines of `text`; `readable_end` is how far past a line the memory may be read
// (simdjson reads up to 64 bytes beyond its input).
std::vector<Issue> parse_lines(std::string_view text, const char* readable_end,
                               ParseOptions options) {
    std::vector<Issue> out;
    out.reserve(static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1);
    RecordReader reader;
    std::size_t kept = 0;  // out[kept], when present, is scratch for the next line

    // Written files are sorted by id, so while ids keep increasing a new id
    // needs no lookup; the index is built at the first id out of order.
    bool ordered = true;
    std::unordered_map<std::string, std::size_t> index;

    const char* p = text.data();
    const char* end = p + text.size();
    while (p < end) {
        const char* nl = static_cast<const char*>(std::memchr(p, '\n', std::size_t(end - p)));
        const char* line_end = nl ? nl : end;
        std::string_view line(p, std::size_t(line_end - p));
        p = nl ? nl + 1 : end;

        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty() || line.front() != '{' || line.back() != '}') line = util::trim(line);
        if (line.empty()) continue;

        if (out.size() == kept) out.emplace_back();
        Issue& slot = out[kept];
        bool padded = readable_end - (line.data() + line.size()) >=
                      static_cast<std::ptrdiff_t>(simdjson::SIMDJSON_PADDING);
        if (!reader.read(line, padded, slot)) continue;
        if (slot.id.empty() || slot.title.empty()) continue;
        if (options.normalize) normalize(slot);

        if (ordered) {
            if (kept == 0 || out[kept - 1].id < slot.id) {
                ++kept;
                continue;
            }
            ordered = false;
            index.reserve(out.capacity());
            for (std::size_t k = 0; k < kept; ++k) index.emplace(out[k].id, k);
        }
        auto [it, inserted] = index.try_emplace(slot.id, kept);
        if (inserted) {
            ++kept;
            continue;
        }
        // A repeated id: its first position, the content of this line. The
        // old content becomes the scratch slot.
        std::swap(out[it->second], slot);
    }
    if (out.size() > kept) out.pop_back();
    return out;
}

Status write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(util::last_os_error());
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

// Issues in id order without copying or reordering the caller's list.
std::vector<const Issue*> in_id_order(const std::vector<Issue>& issues) {
    std::vector<const Issue*> order;
    order.reserve(issues.size());
    for (const Issue& i : issues) order.push_back(&i);
    auto by_id = [](const Issue* a, const Issue* b) { return a->id < b->id; };
    if (!std::is_sorted(order.begin(), order.end(), by_id)) {
        std::stable_sort(order.begin(), order.end(), by_id);
    }
    return order;
}

void sync_directory(const std::filesystem::path& dir) {
    util::UniqueFd fd(::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // Best effort: the new file is already in place, and some file systems
    // refuse fsync on a directory.
    if (fd.valid()) (void)::fsync(fd.get());
}

Status write_issues(int fd, const std::vector<Issue>& issues) {
    // Flushed in slices: one buffer of the whole file would cost a page fault
    // per 4 KiB of fresh memory, which dominates the time of a large write.
    constexpr std::size_t kSlice = 256 * 1024;
    std::string buf;
    buf.reserve(kSlice + 4096);
    for (const Issue* issue : in_id_order(issues)) {
        append_issue_json(buf, *issue);
        buf.push_back('\n');
        if (buf.size() >= kSlice) {
            TELMORO_TRY(write_all(fd, buf));
            buf.clear();
        }
    }
    return write_all(fd, buf);
}

}  // namespace

Result<std::vector<Issue>> read_jsonl(const std::filesystem::path& path) {
    util::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.valid()) {
        if (errno == ENOENT) return std::vector<Issue>{};
        return fail(util::last_os_error());
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return fail(util::last_os_error());
    if (S_ISDIR(st.st_mode)) return fail(util::os_error(EISDIR));

    MappedFile mapped;
    std::string copy;
    std::string_view text;
    if (S_ISREG(st.st_mode) && st.st_size > 0 && mapped.map(fd.get(), std::size_t(st.st_size))) {
        text = mapped.view();
    } else {
        auto all = read_all(fd.get());
        if (!all) return fail(std::move(all).error());
        copy = std::move(*all);
        text = copy;
    }
    if (!simdjson::validate_utf8(text.data(), text.size())) return fail(std::string(kInvalidUtf8));
    return parse_lines(text, text.data() + text.size(), {});
}

std::vector<Issue> parse_jsonl(std::string_view text, ParseOptions options) {
    return parse_lines(text, text.data() + text.size(), options);
}

std::filesystem::path jsonl_temp_path(const std::filesystem::path& path) {
    std::filesystem::path tmp = path;
    tmp.replace_extension("jsonl.tmp");
    return tmp;
}

std::string serialize_jsonl(const std::vector<Issue>& issues) {
    std::size_t estimate = 0;
    for (const Issue& i : issues) {
        estimate += 400 + i.title.size() + i.description.size() + i.implementation.size();
        for (const Comment& c : i.comments) estimate += 120 + c.text.size();
    }
    std::string out;
    out.reserve(estimate);
    for (const Issue* issue : in_id_order(issues)) {
        append_issue_json(out, *issue);
        out.push_back('\n');
    }
    return out;
}

Status write_jsonl(const std::filesystem::path& path, const std::vector<Issue>& issues,
                   WriteOptions options) {
    const std::filesystem::path tmp = jsonl_temp_path(path);
    // The fixed temporary name may hold a stale file or a committed link:
    // remove it and create it afresh, never opening through a link.
    if (::unlink(tmp.c_str()) != 0 && errno != ENOENT) return fail(util::last_os_error());
    util::UniqueFd fd(
        ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (!fd.valid()) return fail(util::last_os_error());

    auto give_up = [&](Error error) -> Status {
        fd.reset();
        ::unlink(tmp.c_str());
        return fail(std::move(error));
    };
    if (auto written = write_issues(fd.get(), issues); !written) return give_up(written.error());
    if (options.durable && ::fsync(fd.get()) != 0) return give_up(util::last_os_error());
    if (fd.close() != 0) return give_up(util::last_os_error());
    if (::rename(tmp.c_str(), path.c_str()) != 0) return give_up(util::last_os_error());
    if (options.durable) sync_directory(path.parent_path());
    return {};
}

void sort_by_id(std::vector<Issue>& issues) {
    auto by_id = [](const Issue& a, const Issue& b) { return a.id < b.id; };
    if (!std::is_sorted(issues.begin(), issues.end(), by_id)) {
        std::stable_sort(issues.begin(), issues.end(), by_id);
    }
}

std::vector<Issue> merge_issues(std::vector<Issue> first, std::vector<Issue> second) {
    std::unordered_set<std::string> local_ids;
    local_ids.reserve(first.size());
    for (const Issue& i : first) local_ids.insert(i.id);
    first.reserve(first.size() + second.size());
    for (Issue& i : second) {
        if (!local_ids.contains(i.id)) first.push_back(std::move(i));
    }
    return first;
}

}  // namespace telmoro::issues
