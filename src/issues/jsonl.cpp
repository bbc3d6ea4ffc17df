// Reading and writing the issue file.
#include "issues/jsonl.hpp"

#include <fcntl.h>
#include <malloc.h>
#include <simdjson.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "issues/issue_json.hpp"
#include "issues/record_reader.hpp"
#include "util/os_error.hpp"
#include "util/unique_fd.hpp"
#include "util/utf8.hpp"

namespace telmoro::issues {

namespace {

constexpr std::string_view kInvalidUtf8 = "stream did not contain valid UTF-8";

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

// Lines expected in `total` bytes, judged from a sample of them (another pass
// over a large file costs more than an occasional regrowth).
std::size_t estimated_lines(std::string_view sample, std::size_t total) {
    const auto newlines = static_cast<std::size_t>(std::count(sample.begin(), sample.end(), '\n'));
    if (sample.size() >= total || sample.empty()) return newlines + 1;
    return total / sample.size() * (newlines + 1) * 9 / 8 + 16;
}

// Fresh memory costs a fault per 4 KiB page at its first write, and on this
// kind of virtual machine a fault is slow: a large read spent more time there
// than parsing. Memory the read is about to fill is asked for in 2 MiB pages
// and faulted in by one call instead. Both requests are hints; where the
// kernel refuses them, pages fault in as before.
constexpr std::size_t kHugePage = std::size_t(2) << 20;
// Below this a read touches too little memory to be worth the calls.
constexpr std::size_t kPrefaultFrom = 2 * kHugePage;

// Huge pages only where whole ones fit.
void advise_huge(const void* start, std::size_t length) {
    const auto begin = reinterpret_cast<std::uintptr_t>(start);
    const std::uintptr_t first = (begin + kHugePage - 1) & ~(kHugePage - 1);
    const std::uintptr_t last = (begin + length) & ~(kHugePage - 1);
    if (last > first) (void)::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

// Faulting in never changes what a page holds; the pages around the huge ones
// are faulted in too, which still saves a trap per page.
void populate(const void* start, std::size_t length) {
    constexpr std::uintptr_t kPage = 4096;
    const auto begin = reinterpret_cast<std::uintptr_t>(start);
    const std::uintptr_t from = (begin + kPage - 1) & ~(kPage - 1);
    const std::uintptr_t to = (begin + length) & ~(kPage - 1);
    if (to > from) (void)::madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE);
}

void prefault(const void* start, std::size_t length) {
    advise_huge(start, length);
    populate(start, length);
}

// While a large read runs, the strings it allocates come from the top of the
// main heap. This makes the heap grow in one step of about what the read will
// need, asks for huge pages there, and faults them in a little ahead of the
// records (so that a wrong guess costs little memory); afterwards the heap
// grows as it did. Memory from other arenas (other threads) is left alone.
class HeapPrefault {
  public:
    // `expected`: bytes the read is expected to allocate on the heap.
    explicit HeapPrefault(std::size_t expected)
        : budget_(expected >= kPrefaultFrom ? expected : 0) {
        if (budget_ == 0) return;
        (void)::mallopt(M_TOP_PAD, static_cast<int>(std::min<std::size_t>(budget_, 1u << 30)));
        seen_ = ::sbrk(0);
    }
    ~HeapPrefault() {
        if (seen_) (void)::mallopt(M_TOP_PAD, kDefaultTopPad);
    }
    HeapPrefault(const HeapPrefault&) = delete;
    HeapPrefault& operator=(const HeapPrefault&) = delete;

    // Cheap (sbrk(0) reads a variable); call after each record with the
    // bytes of text read so far.
    void check(std::size_t consumed) {
        if (!seen_) return;
        void* now = ::sbrk(0);
        if (now != seen_) {
            auto* from = static_cast<char*>(seen_);
            auto* to = static_cast<char*>(now);
            seen_ = now;
            if (to > from && budget_ > 0 && !end_) {
                end_ = from + std::min(std::size_t(to - from), budget_);
                begin_ = done_ = from;
                base_ = consumed;
                advise_huge(begin_, std::size_t(end_ - begin_));
            }
        }
        if (!end_ || done_ == end_) return;
        // The records so far took about as many heap bytes as their text.
        const std::size_t ahead = (consumed - base_) / 16 * 17 + kHugePage;
        char* want = begin_ + std::min(ahead, std::size_t(end_ - begin_));
        if (want >= done_ + kHugePage || want == end_) {
            populate(done_, std::size_t(want - done_));
            done_ = want;
        }
    }

  private:
    static constexpr int kDefaultTopPad = 128 * 1024;
    std::size_t budget_;
    void* seen_ = nullptr;
    char* begin_ = nullptr;  // the part of one growth taken care of
    char* end_ = nullptr;
    char* done_ = nullptr;  // faulted in up to here
    std::size_t base_ = 0;  // text read when the heap grew
};

// Applies the line rules to one line after another and collects the issues.
class IssueCollector {
  public:
    // `strict_utf8`: a line that is not valid UTF-8 fails the whole text
    // (else it is skipped like any bad line).
    // `heap`, when given, is told after each record.
    IssueCollector(ParseOptions options, std::size_t expected_lines, bool strict_utf8,
                   HeapPrefault* heap = nullptr)
        : options_(options), strict_utf8_(strict_utf8), heap_(heap) {
        out_.reserve(expected_lines);
        if (expected_lines * sizeof(Issue) >= kPrefaultFrom) {
            prefault(out_.data(), expected_lines * sizeof(Issue));
        }
    }

    // `padded`: simdjson may read 64 bytes past the line. Returns false when
    // the line is not valid UTF-8.
    bool line(std::string_view line, bool padded) {
        const std::size_t length = line.size();
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty() || line.front() != '{' || line.back() != '}') line = util::trim(line);
        if (line.empty()) return true;

        if (out_.size() == kept_) out_.emplace_back();
        Issue& slot = out_[kept_];
        const auto outcome = reader_.read(line, padded, slot);
        consumed_ += length + 1;
        if (heap_) heap_->check(consumed_);
        if (outcome == RecordReader::Outcome::invalid_utf8) return !strict_utf8_;
        if (outcome != RecordReader::Outcome::accepted) return true;
        if (slot.id.empty() || slot.title.empty()) return true;
        if (options_.normalize) normalize(slot);
        keep(slot);
        return true;
    }

    std::vector<Issue> finish() && {
        if (out_.size() > kept_) out_.pop_back();
        return std::move(out_);
    }

  private:
    void keep(Issue& slot) {
        if (ordered_) {
            if (kept_ == 0 || out_[kept_ - 1].id < slot.id) {
                ++kept_;
                return;
            }
            ordered_ = false;
            index_.reserve(out_.capacity());
            for (std::size_t k = 0; k < kept_; ++k) index_.emplace(out_[k].id, k);
        }
        auto [it, inserted] = index_.try_emplace(slot.id, kept_);
        if (inserted) {
            ++kept_;
            return;
        }
        // A repeated id: its first position, the content of this line. The
        // old content becomes the scratch slot.
        std::swap(out_[it->second], slot);
    }

    ParseOptions options_;
    bool strict_utf8_;
    HeapPrefault* heap_;
    std::size_t consumed_ = 0;  // bytes of text seen
    RecordReader reader_;
    std::vector<Issue> out_;
    std::size_t kept_ = 0;  // out_[kept_], when present, is scratch for the next line
    // Written files are sorted by id, so while ids keep increasing a new id
    // needs no lookup; the index is built at the first id out of order.
    bool ordered_ = true;
    std::unordered_map<std::string, std::size_t> index_;
};

// Feeds the lines of `text`, which may be read up to `readable_end`; false
// when one is not valid UTF-8.
bool collect_lines(std::string_view text, const char* readable_end, IssueCollector& collector) {
    const char* p = text.data();
    const char* end = p + text.size();
    while (p < end) {
        const char* nl = static_cast<const char*>(std::memchr(p, '\n', std::size_t(end - p)));
        const char* line_end = nl ? nl : end;
        const bool padded =
            readable_end - line_end >= static_cast<std::ptrdiff_t>(simdjson::SIMDJSON_PADDING);
        if (!collector.line(std::string_view(p, std::size_t(line_end - p)), padded)) return false;
        p = nl ? nl + 1 : end;
    }
    return true;
}

// Reads the file in slices through one buffer that stays in the cache (a
// buffer of the whole file, or a mapping of it, costs a first touch per page).
Result<std::vector<Issue>> read_lines(int fd, std::size_t size_hint) {
    constexpr std::size_t kSlice = 512 * 1024;
    constexpr std::size_t kPad = simdjson::SIMDJSON_PADDING;
    // Small files get a small buffer: commands on them must start fast.
    std::size_t cap = std::clamp<std::size_t>(size_hint + 1, 4096, kSlice);
    std::unique_ptr<char[]> buf(new char[cap + kPad]);
    std::size_t have = 0;  // bytes in buf: the unfinished line, then newly read bytes
    // The records take about as much heap as the file has bytes; a little
    // more, so that the heap grows once.
    HeapPrefault heap(size_hint / 8 * 9);
    std::optional<IssueCollector> collector;
    while (true) {
        if (have == cap) {
            // A line longer than the buffer: make room for it.
            std::unique_ptr<char[]> bigger(new char[cap * 2 + kPad]);
            std::memcpy(bigger.get(), buf.get(), have);
            buf = std::move(bigger);
            cap *= 2;
        }
        ssize_t n = ::read(fd, buf.get() + have, cap - have);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(util::last_os_error());
        }
        const std::size_t filled = have + static_cast<std::size_t>(n);
        // The parser may look at the padding after a line: keep it defined.
        std::memset(buf.get() + filled, 0, kPad);
        if (!collector) {
            collector.emplace(ParseOptions{},
                              estimated_lines({buf.get(), filled}, std::max(size_hint, filled)),
                              true, &heap);
        }
        if (n == 0) {
            // The last line, without a newline.
            if (!collector->line({buf.get(), have}, true)) return fail(std::string(kInvalidUtf8));
            return std::move(*collector).finish();
        }
        const char* last_nl = static_cast<const char*>(::memrchr(buf.get(), '\n', filled));
        if (!last_nl) {
            have = filled;
            continue;
        }
        const std::size_t whole = std::size_t(last_nl - buf.get()) + 1;
        if (!collect_lines({buf.get(), whole - 1}, buf.get() + filled + kPad, *collector)) {
            return fail(std::string(kInvalidUtf8));
        }
        have = filled - whole;
        std::memmove(buf.get(), buf.get() + whole, have);
    }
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
    return read_lines(fd.get(), S_ISREG(st.st_mode) ? std::size_t(st.st_size) : 0);
}

std::vector<Issue> parse_jsonl(std::string_view text, ParseOptions options) {
    IssueCollector collector(options, estimated_lines(text.substr(0, 64 * 1024), text.size()),
                             false);
    collect_lines(text, text.data() + text.size(), collector);
    return std::move(collector).finish();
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
