// Repository fixture of the writing-command tests.
#include "issue_write/issue_repo.hpp"

#include <sstream>

#include "issues/issue_json.hpp"
#include "issues/jsonl.hpp"

namespace telmoro::test {

// Every test starts from a repository initialized with the test prefix and sync branch, a
// configured HOME and an existing, empty issue file.
void IssueRepoTest::SetUp() {
    write_config(home_.path());
    const Outcome init =
        telmoro({"init", "--prefix", std::string(kPrefix), "--branch", std::string(kBranch)});
    ASSERT_EQ(init.status, 0) << init;
    ASSERT_TRUE(std::filesystem::is_regular_file(issue_file())) << init;
}

Outcome IssueRepoTest::telmoro(const std::vector<std::string>& args, const RunOptions& options) const {
    // No identity but the clone's git config; a test's own entries come after.
    RunOptions run = options;
    // "USER=tester" sets the variable; bare names are entries without "=", which the runner treats
    // as variables to remove, as the owner test's cases use.
    run.env = {"USER=tester", "EMAIL",
               "GIT_AUTHOR_NAME", "GIT_AUTHOR_EMAIL",
               "GIT_COMMITTER_NAME", "GIT_COMMITTER_EMAIL"};
    // Appended after the defaults so that a test's own entry, such as another USER, takes effect.
    run.env.insert(run.env.end(), options.env.begin(), options.env.end());
    return run_telmoro(TELMORO_BIN, home_.path(), work(), args, run);
}

std::filesystem::path IssueRepoTest::worktree() const { return sync_worktree(work(), kBranch); }

std::filesystem::path IssueRepoTest::issue_file() const { return sync_issue_file(work(), kBranch); }

std::string IssueRepoTest::file_text() const { return TempGitRepo::read_file(issue_file()); }

void IssueRepoTest::seed(const std::vector<issues::Issue>& issues) const {
    TempGitRepo::write_file(issue_file(), issues::serialize_jsonl(issues));
}

// An unreadable file records a failure and yields an empty list, so the test keeps going instead
// of aborting.
std::vector<issues::Issue> IssueRepoTest::stored() const {
    auto issues = issues::read_jsonl(issue_file());
    if (!issues) {
        ADD_FAILURE() << "reading the issue file: " << issues.error().message();
        return {};
    }
    return *issues;
}

// Linear search by exact id; when absent it reports the file's text and returns a
// default-constructed Issue.
issues::Issue IssueRepoTest::stored(std::string_view id) const {
    for (auto& issue : stored()) {
        if (issue.id == id) return issue;
    }
    ADD_FAILURE() << "no stored issue " << id << " in:\n" << file_text();
    return {};
}

std::vector<std::string> IssueRepoTest::changed_lines(std::string_view before,
                                                      std::string_view after) {
    auto split = [](std::string_view text) {
        std::vector<std::string> lines;
        std::istringstream in{std::string(text)};
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    };
    const auto a = split(before);
    const auto b = split(after);
    std::vector<std::string> changed;
    // Compares line by line at equal positions. Extra lines in after are returned as they are, and
    // lines that after lacks come back prefixed with "<removed> ": before {x, y} and after {x}
    // give {"<removed> y"}.
    for (std::size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
        if (i >= a.size() || i >= b.size() || a[i] != b[i]) {
            changed.push_back(i < b.size() ? b[i] : "<removed> " + a[i]);
        }
    }
    return changed;
}

std::string IssueRepoTest::origin_file() const {
    // Reads the file at the tip of origin's sync branch; on failure the marker with git's stderr
    // makes any comparison fail visibly.
    auto out = run_git(origin(), {"show", std::string(kBranch) + ":.telmoro/issues.jsonl"});
    return out.success() ? out.stdout_text : "<missing: " + out.stderr_text + ">";
}

}  // namespace telmoro::test
