// Repository fixture of the comment, dependency and read-command tests.
#include "issue_read/read_repo.hpp"

#include "issues/jsonl.hpp"

namespace telmoro::test {

// Starts from make_issue for the id, the title and every other field, then replaces only status
// and priority. The defaults are "open" and "2", which the text forms print as the open glyph and
// P2.
issues::Issue issue(std::string id, std::string title, std::string status, std::string priority) {
    issues::Issue i = make_issue(std::move(id), std::move(title));
    i.status = std::move(status);
    i.priority = std::move(priority);
    return i;
}

void ReadRepoTest::SetUp() {
    // No credentials are stored and nothing answers, so the server part of a
    // read yields nothing.
    configure(std::string(kNoServer));
    // Every test starts from an initialised clone using prefix tm and branch telmoro-sync.
    // issue_file() derives its path from the same branch name, so the two must change together.
    const CommandRun init = telmoro({"init", "--prefix", "tm", "--branch", "telmoro-sync"});
    ASSERT_EQ(init.status, 0) << init;
    // A fatal assertion here stops the test before its body runs, so no test works on a repo whose
    // init failed.
    ASSERT_TRUE(std::filesystem::is_regular_file(issue_file())) << init;
}

void ReadRepoTest::configure(const std::string& grpc_url) const {
    write_config(home_.path(), grpc_url);
}

CommandRun ReadRepoTest::telmoro(const std::vector<std::string>& args,
                                 const std::optional<std::string>& stdin_text) const {
    // Each run gets the fixture's HOME and the clone as its working directory, with USER set to
    // tester.
    return run_telmoro(TELMORO_BIN, home_.path(), work(), args,
                       {.stdin_text = stdin_text, .env = {"USER=tester"}});
}

std::filesystem::path ReadRepoTest::issue_file() const {
    return sync_issue_file(work(), "telmoro-sync");
}

std::filesystem::path ReadRepoTest::config_dir() const { return test::config_dir(home_.path()); }

std::string ReadRepoTest::file_text() const {
    return TempGitRepo::read_file(issue_file());
}

void ReadRepoTest::seed(const std::vector<issues::Issue>& issues) const {
    seed_text(issues::serialize_jsonl(issues));
}

void ReadRepoTest::seed_text(const std::string& text) const {
    TempGitRepo::write_file(issue_file(), text);
}

// Re-reads the file on every call, so it sees what the last command wrote. If the file can't be
// parsed or the id is absent, it records a non-fatal failure showing the file's text and returns a
// default Issue, so the test goes on to its next checks.
issues::Issue ReadRepoTest::stored(std::string_view id) const {
    auto issues = issues::read_jsonl(issue_file());
    if (issues) {
        for (auto& i : *issues) {
            if (i.id == id) return i;
        }
    }
    ADD_FAILURE() << "no stored issue " << id << " in:\n" << file_text();
    return {};
}

}  // namespace telmoro::test
