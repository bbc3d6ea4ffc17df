// Reading and writing the issue file.
#include "issues/jsonl.hpp"

#include <fcntl.h>
#include <simdjson.h>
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

#include "issues/file_bytes.hpp"
#include "issues/heap_prefault.hpp"
#include "issues/issue_json.hpp"
#include "issues/jsonl_stream.hpp"
#include "issues/record_reader.hpp"
#include "util/os_error.hpp"
#include "util/unique_fd.hpp"
#include "util/utf8.hpp"

namespace telmoro::issues {

namespace {

constexpr std::string_view kInvalidUtf8 = "stream did not contain valid UTF-8";
constexpr std::string_view kShrank = "The issue file was truncated while it was read";

inline bool is_canonical_priority(const Text& p) {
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

// Applies the line rules to one line after another and collects the issues.
// Their texts view the lines, which `arena` keeps; the collector holds one
// count of it until it finishes.
class IssueCollector {
  public:
    // `strict_utf8`: a line that is not valid UTF-8 fails the whole text
    // (else it is skipped like any bad line).
    IssueCollector(Arena* arena, ParseOptions options, std::size_t expected_lines, bool strict_utf8,
                   std::size_t text_size)
        : arena_(arena),
          options_(options),
          strict_utf8_(strict_utf8),
          // Lists and comments take about a fifth of the text's size; the
          // budget leaves room for files with more of them.
          heap_(text_size / 3, 5) {
        out_.reserve(expected_lines);
        prefault(out_.data(), expected_lines * sizeof(Issue));
    }
    ~IssueCollector() {
        out_.clear();
        arena_->release();
    }
    IssueCollector(const IssueCollector&) = delete;
    IssueCollector& operator=(const IssueCollector&) = delete;

    // `padded`: simdjson may read 64 bytes past the line. Returns false when
    // the line is not valid UTF-8.
    bool line(std::string_view line, bool padded) {
        const std::size_t length = line.size();
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty() || line.front() != '{' || line.back() != '}') line = util::trim(line);
        consumed_ += length + 1;
        if (line.empty()) return true;

        if (out_.size() == kept_) out_.emplace_back();
        Issue& slot = out_[kept_];
        const auto outcome = reader_.read(line, padded, *arena_, true, slot);
        heap_.check(consumed_);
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

    Arena* arena_;
    ParseOptions options_;
    bool strict_utf8_;
    HeapPrefault heap_;
    std::size_t consumed_ = 0;  // bytes of text seen
    RecordReader reader_;
    std::vector<Issue> out_;
    std::size_t kept_ = 0;  // out_[kept_], when present, is scratch for the next line
    // Written files are sorted by id, so while ids keep increasing a new id
    // needs no lookup; the index is built at the first id out of order. Its
    // keys view ids in the arena, which outlives it.
    bool ordered_ = true;
    std::unordered_map<std::string_view, std::size_t> index_;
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

Result<std::vector<Issue>> collect_file(Arena* arena, std::string_view text,
                                        const char* readable_end) {
    IssueCollector collector(arena, ParseOptions{},
                             estimated_lines(text.substr(0, 64 * 1024), text.size()), true,
                             text.size());
    if (!collect_lines(text, readable_end, collector)) return fail(std::string(kInvalidUtf8));
    return std::move(collector).finish();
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

// Writes to the file in slices through one buffer that stays in the cache
// (a buffer of the whole file would cost a fault per page of fresh memory).
// Every write but the last is of whole slices: a write that ends inside a
// page of the file costs the kernel zeroing the rest of it.
class FileSink final : public JsonSink {
  public:
    explicit FileSink(int fd) : fd_(fd), buffer_(new char[2 * kSlice]), capacity_(2 * kSlice) {
        pos_ = buffer_.get();
        end_ = pos_ + capacity_;
    }
    FileSink(const FileSink&) = delete;
    FileSink& operator=(const FileSink&) = delete;

    // Writes what is left; the first failure of any write.
    Status finish() {
        write(std::size_t(pos_ - buffer_.get()));
        return status_;
    }

  private:
    static constexpr std::size_t kSlice = 256 * 1024;

    void write(std::size_t size) {
        if (status_) status_ = write_all(fd_, {buffer_.get(), size});
    }
    void grow(std::size_t need) override {
        std::size_t used = std::size_t(pos_ - buffer_.get());
        if (used >= kSlice) {
            const std::size_t whole = used / kSlice * kSlice;
            write(whole);
            std::memmove(buffer_.get(), buffer_.get() + whole, used - whole);
            used -= whole;
        }
        if (capacity_ - used < need) {
            std::unique_ptr<char[]> bigger(new char[used + need + kSlice]);
            std::memcpy(bigger.get(), buffer_.get(), used);
            buffer_ = std::move(bigger);
            capacity_ = used + need + kSlice;
        }
        pos_ = buffer_.get() + used;
        end_ = buffer_.get() + capacity_;
    }

    int fd_;
    std::unique_ptr<char[]> buffer_;
    std::size_t capacity_;
    Status status_;
};

// About the size of the written file.
std::size_t estimated_size(const std::vector<Issue>& issues) {
    std::size_t estimate = 4096;
    for (const Issue& i : issues) {
        estimate += 400 + i.title.size() + i.description.size() + i.implementation.size() +
                    i.close_reason.size();
        for (const Comment& c : i.comments) estimate += 120 + c.text.size();
    }
    return estimate / 16 * 17;
}

Status write_issues(int fd, const std::vector<Issue>& issues) {
    FileSink sink(fd);
    for (const Issue* issue : in_id_order(issues)) {
        write_issue_json(sink, *issue);
        sink.put('\n');
    }
    return sink.finish();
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
    const std::size_t size = S_ISREG(st.st_mode) ? std::size_t(st.st_size) : 0;
    if (S_ISREG(st.st_mode) && size == 0) return std::vector<Issue>{};

    auto file = FileBytes::read(fd.get(), size);
    if (!file) return fail(std::move(file).error());
    // A truncation in place while reading leaves fewer bytes than there were.
    if ((*file)->bytes().size() < size) return fail(std::string(kShrank));
    const std::string_view text = (*file)->bytes();
    const char* readable_end = (*file)->readable_end();
    Arena* arena = Arena::create();
    arena->own(std::move(*file));
    return collect_file(arena, text, readable_end);
}

std::vector<Issue> parse_jsonl(std::string_view text, ParseOptions options) {
    // The records view their text, so it is copied where they can keep it.
    auto copy = FileBytes::copy(text);
    const std::string_view kept = copy->bytes();
    const char* readable_end = copy->readable_end();
    Arena* arena = Arena::create();
    arena->own(std::move(copy));
    IssueCollector collector(arena, options,
                             estimated_lines(kept.substr(0, 64 * 1024), kept.size()), false,
                             kept.size());
    collect_lines(kept, readable_end, collector);
    return std::move(collector).finish();
}

std::filesystem::path jsonl_temp_path(const std::filesystem::path& path) {
    std::filesystem::path tmp = path;
    tmp.replace_extension("jsonl.tmp");
    return tmp;
}

std::string serialize_jsonl(const std::vector<Issue>& issues) {
    std::string out;
    out.reserve(estimated_size(issues));
    for (const Issue* issue : in_id_order(issues)) {
        append_issue_json(out, *issue);
        out.push_back('\n');
    }
    return out;
}

Status write_jsonl(const std::filesystem::path& path, const std::vector<Issue>& issues,
                   WriteOptions options) {
    return write_jsonl(path, issues, options, {});
}

Status write_jsonl(const std::filesystem::path& path, const std::vector<Issue>& issues,
                   WriteOptions options, const std::function<Status()>& before_replace) {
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
    if (before_replace) {
        if (auto ready = before_replace(); !ready) return give_up(ready.error());
    }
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
    std::unordered_set<std::string_view> local_ids;
    local_ids.reserve(first.size());
    for (const Issue& i : first) local_ids.insert(i.id);
    first.reserve(first.size() + second.size());
    for (Issue& i : second) {
        if (!local_ids.contains(i.id)) first.push_back(std::move(i));
    }
    return first;
}

// ---------------------------------------------------------------- stream

struct JsonlStream::State {
    explicit State(ParseOptions options) : options(options), arena(Arena::create()) {}
    ~State() {
        // The collector holds the arena's count once it exists.
        if (!collector) arena->release();
    }
    State(const State&) = delete;
    State& operator=(const State&) = delete;

    void expect(std::size_t size) {
        if (block) return;
        expected = size;
        next_block(size + 1);  // the whole text in one block
    }

    // Lines arrive into blocks of the arena, which the records view; a line
    // cut by the end of a block moves to the next one.
    void feed(std::string_view piece) {
        while (!piece.empty()) {
            if (used == capacity) next_block(piece.size());
            const std::size_t n = std::min(piece.size(), capacity - used);
            std::memcpy(block + used, piece.data(), n);
            used += n;
            piece.remove_prefix(n);
            parse_whole_lines();
        }
    }
    void parse_whole_lines() {
        const char* last_nl =
            static_cast<const char*>(::memrchr(block + parsed, '\n', used - parsed));
        if (!last_nl) return;
        parse({block + parsed, std::size_t(last_nl - (block + parsed))});
        parsed = std::size_t(last_nl - block) + 1;
    }
    void parse(std::string_view lines) {
        if (!collector) {
            const std::size_t total = std::max(expected, lines.size());
            collector.emplace(arena, options, estimated_lines(lines.substr(0, 64 * 1024), total),
                              false, expected);
        }
        collect_lines(lines, block + capacity + simdjson::SIMDJSON_PADDING, *collector);
    }
    void next_block(std::size_t coming) {
        const std::size_t partial = used - parsed;
        const std::size_t size = std::max(kBlock, partial + coming);
        auto fresh = FileBytes::empty(size);
        std::memcpy(fresh->data(), block + parsed, partial);
        block = fresh->data();
        arena->own(std::move(fresh));
        capacity = size;
        used = partial;
        parsed = 0;
    }
    std::vector<Issue> finish() {
        if (used > parsed) parse({block + parsed, used - parsed});
        if (!collector) return {};
        return std::move(*collector).finish();
    }

    static constexpr std::size_t kBlock = std::size_t(1) << 20;
    ParseOptions options;
    Arena* arena;
    std::optional<IssueCollector> collector;
    std::size_t expected = 0;
    char* block = nullptr;
    std::size_t capacity = 0;
    std::size_t used = 0;
    std::size_t parsed = 0;
};

JsonlStream::JsonlStream(ParseOptions options) : state_(std::make_unique<State>(options)) {}
JsonlStream::~JsonlStream() = default;
void JsonlStream::expect(std::size_t size) {
    state_->expect(size);
}
void JsonlStream::feed(std::string_view piece) {
    state_->feed(piece);
}
std::vector<Issue> JsonlStream::finish() && {
    return state_->finish();
}

}  // namespace telmoro::issues
