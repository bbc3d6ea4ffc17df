// Reading the versions of the issue file for the merge of sync.
#include "issues/sync_versions.hpp"

#include <fmt/format.h>

#include <charconv>
#include <thread>

#include "issues/git.hpp"
#include "issues/jsonl_stream.hpp"
#include "util/process_stream.hpp"

namespace telmoro::issues::sync {

namespace {

// `git cat-file --batch` answers a name with "<oid> <type> <size>\n", the
// object's bytes and "\n", or with "<name> missing\n" (or "ambiguous").
class BatchAnswer {
  public:
    void feed(std::string_view chunk) {
        while (!chunk.empty() && !answered_) {
            if (!in_body_) {
                const std::size_t nl = chunk.find('\n');
                header_.append(chunk.substr(0, nl));
                if (nl == std::string_view::npos) return;
                chunk.remove_prefix(nl + 1);
                start_object();
            } else if (remaining_ > 0) {
                const std::size_t n = std::min(remaining_, chunk.size());
                if (is_blob_) issues_.feed(chunk.substr(0, n));
                remaining_ -= n;
                chunk.remove_prefix(n);
            } else {
                chunk.remove_prefix(1);  // the newline after the bytes
                in_body_ = false;
                answered_ = true;
            }
        }
    }

    // Whether the name was answered in full.
    bool answered() const { return answered_; }
    bool cut() const { return in_body_ || !header_.empty(); }

    std::vector<Issue> take() && { return std::move(issues_).finish(); }

  private:
    void start_object() {
        const std::string_view header = header_;
        const std::size_t last = header.rfind(' ');
        const std::string_view tail =
            last == std::string_view::npos ? header : header.substr(last + 1);
        std::size_t size = 0;
        const auto [end, ec] = std::from_chars(tail.data(), tail.data() + tail.size(), size);
        if (ec != std::errc() || end != tail.data() + tail.size()) {
            // "missing", "ambiguous": no such file there.
            answered_ = true;
        } else {
            // A path that names a directory answers with a tree: no issue file.
            is_blob_ = header.substr(0, last).ends_with(" blob");
            if (is_blob_) issues_.expect(size);
            remaining_ = size;
            in_body_ = true;
        }
        header_.clear();
    }

    JsonlStream issues_{ParseOptions{.normalize = false}};
    std::string header_;
    std::size_t remaining_ = 0;
    bool in_body_ = false;
    bool is_blob_ = false;
    bool answered_ = false;
};

// `git -C <dir> cat-file --batch`, started like every git child.
Result<git::Output> cat_file_batch(const std::filesystem::path& dir, std::string names,
                                   const std::function<void(std::string_view)>& on_stdout) {
    util::ProcessOptions options = git::process_options();
    options.stdin_text = std::move(names);
    return util::run_process_streaming({"git", "-C", dir.string(), "cat-file", "--batch"}, options,
                                       on_stdout);
}

}  // namespace

namespace {

// One revision's file through its own `git cat-file --batch`.
Result<std::vector<Issue>> read_version(const std::filesystem::path& worktree,
                                        const std::string& revision, std::string_view file) {
    BatchAnswer answer;
    auto run = cat_file_batch(worktree, fmt::format("{}:{}\n", revision, file),
                              [&](std::string_view chunk) { answer.feed(chunk); });
    if (!run) return fail(std::move(run).error());
    // git that stopped before an answer could show nothing there; one cut
    // short would give a part of a file.
    if (answer.cut() || (run->success() && !answer.answered())) {
        return fail(fmt::format("Failed to read {} from git: {}", file, git::trimmed_stderr(*run)));
    }
    return answer.answered() ? std::move(answer).take() : std::vector<Issue>{};
}

}  // namespace

Result<std::vector<std::vector<Issue>>> read_versions(const std::filesystem::path& worktree,
                                                      const std::vector<std::string>& revisions,
                                                      std::string_view file) {
    // Unpacking the objects is most of git's work: one git for each version
    // lets them unpack side by side.
    std::vector<Result<std::vector<Issue>>> read(revisions.size());
    {
        std::vector<std::jthread> readers;
        for (std::size_t k = 0; k < revisions.size(); ++k) {
            readers.emplace_back([&, k] { read[k] = read_version(worktree, revisions[k], file); });
        }
    }
    std::vector<std::vector<Issue>> versions;
    for (auto& version : read) {
        if (!version) return fail(std::move(version).error());
        versions.push_back(std::move(*version));
    }
    return versions;
}

}  // namespace telmoro::issues::sync
