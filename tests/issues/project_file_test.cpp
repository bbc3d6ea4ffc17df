// Project file scanner, worktree location, owner name and text inputs.
#include "issues/project_file.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "issues/branch_name.hpp"
#include "issues/user_input.hpp"
#include "issues/worktree.hpp"
#include "support/temp_git.hpp"

namespace telmoro::issues {
namespace {

namespace fs = std::filesystem;
using test::IsolatedGitConfig;
using test::ScopedChdir;
using test::ScopedEnv;
using test::TempDir;
using test::TempGitRepo;

// unquote trims outer white space and removes one matching pair of double or single quotes.
// Mismatched or lone quotes stay, inner quotes stay, and backslashes are not escapes.
TEST(Unquote, Table) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"\"a\"", "a"},       {"'b'", "b"},       {"  \"c\"  ", "c"},
        {"\"d'", "\"d'"},     {"\"", "\""},       {"\"\"", ""},
        {"''", ""},           {"plain", "plain"}, {"\"\"x\"\"", "\"x\""},  // one pair only
        {"\"a\\n\"", "a\\n"},                                              // no escapes
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(unquote(in), out) << in;
}

// One scanner case. branch_or_error holds the expected branch on success, or the whole error
// message on failure.
struct ScanCase {
    const char* name;
    std::string text;
    std::string branch_or_error;
    std::string prefix;  // empty: none set
};

// The scanner works line by line. A key counts only as exact lower-case "sync-branch:" or
// "issue-prefix:" at the start of a line after indentation, so nesting under another key is
// ignored. A later line replaces an earlier one, and an empty sync-branch clears it, giving the
// missing error, while an empty prefix is skipped. '#' is not a comment marker, so "main # note"
// keeps its spaces and fails the name check.
TEST(ProjectFileScanner, Table) {
    const std::vector<ScanCase> cases = {
        {"as written by init", "sync-branch: \"telmoro-sync\"\nissue-prefix: \"web\"\n",
         "telmoro-sync", "web"},
        {"single quotes, no prefix", "sync-branch: 'main'\n", "main", ""},
        {"CR LF and comments", "# c\r\nsync-branch: x\r\n\r\nissue-prefix: p\r\n", "x", "p"},
        {"indented key", "   sync-branch: \"dev\"\n", "dev", ""},
        {"later line replaces", "sync-branch: a\nsync-branch: b\n", "b", ""},
        {"later empty value", "sync-branch: a\nsync-branch: \"\"\n",
         "Missing 'sync-branch' in /r/.telmoro/config.yaml", ""},
        {"no key", "issue-prefix: p\n", "Missing 'sync-branch' in /r/.telmoro/config.yaml", ""},
        {"capital key ignored", "Sync-Branch: a\n",
         "Missing 'sync-branch' in /r/.telmoro/config.yaml", ""},
        {"space before colon ignored", "sync-branch : a\n",
         "Missing 'sync-branch' in /r/.telmoro/config.yaml", ""},
        {"hash is part of value", "sync-branch: main#x\n", "main#x", ""},
        {"empty prefix ignored", "sync-branch: a\nissue-prefix: \"\"\n", "a", ""},
        {"empty prefix keeps earlier", "sync-branch: a\nissue-prefix: q\nissue-prefix: ''\n", "a",
         "q"},
        {"no final newline", "sync-branch: a", "a", ""},
        {"other YAML ignored", "x:\n  sync-branch: y\n", "y", ""},
        // A clone brings this file: names git would take as an option or a path are refused.
        {"option-like branch", "sync-branch: \"--upload-pack=touch /tmp/x\"\n",
         "Invalid 'sync-branch' in /r/.telmoro/config.yaml: not a valid git branch name", ""},
        {"path escaping branch", "sync-branch: ../../../etc\n",
         "Invalid 'sync-branch' in /r/.telmoro/config.yaml: not a valid git branch name", ""},
        {"comment with space makes it invalid", "sync-branch: main # note\n",
         "Invalid 'sync-branch' in /r/.telmoro/config.yaml: not a valid git branch name", ""},
    };
    for (const auto& c : cases) {
        // Here the path only appears in error messages; no file is read.
        auto r = parse_telmoro_config_text(c.text, "/r/.telmoro/config.yaml");
        if (r) {
            EXPECT_EQ(r->sync_branch, c.branch_or_error) << c.name;
            EXPECT_EQ(r->issue_prefix, c.prefix) << c.name;
        } else {
            EXPECT_EQ(r.error().message(), c.branch_or_error) << c.name;
        }
    }
}

// A name is refused if it is empty, starts with '-' or '/', is "HEAD" or "@", holds "..", "@{",
// "//", white space, a control character or any of ~ ^ : ? * [ \, has a component starting with
// '.' or ending in ".lock", or ends with '.' or '/'. '@' elsewhere, '#' and non-ASCII letters are
// accepted.
TEST(BranchName, Table) {
    const std::vector<std::pair<std::string, bool>> cases = {
        {"main", true},
        {"telmoro-sync", true},
        {"a/b", true},
        {"\u00e9t\u00e9", true},
        {"@a", true},
        {"a@", true},
        {"x/HEAD", true},
        {"a#b", true},
        {"", false},
        {"-x", false},
        {"--upload-pack=x", false},
        {"HEAD", false},
        {"@", false},
        {"a..b", false},
        {".a", false},
        {"a/.b", false},
        {"a.lock", false},
        {"a/b.lock", false},
        {"a.lock/b", false},
        {"a.", false},
        {"a/", false},
        {"/a", false},
        {"a//b", false},
        {"a@{b", false},
        {"a b", false},
        {"a\tb", false},
        {"a~", false},
        {"a^", false},
        {"a:", false},
        {"a?", false},
        {"a*", false},
        {"a[", false},
        {"a\\b", false},
        {"a\x7f", false},
        {"a\nb", false},
        {"../x", false},
    };
    for (const auto& [name, valid] : cases) EXPECT_EQ(is_valid_branch_name(name), valid) << name;

    // The same verdicts as git's own check ("@" aside, which git expands).
    IsolatedGitConfig isolated;
    TempDir dir;
    // Each verdict is compared with git check-ref-format --branch, which succeeds only for names
    // it accepts.
    for (const auto& [name, valid] : cases) {
        if (name == "@") continue;
        auto out = test::run_git(dir.path(), {"check-ref-format", "--branch", name});
        EXPECT_EQ(out.success(), valid) << "git disagrees on '" << name << "'";
    }
}

// Members are constructed in declaration order, so isolated_ is in place before repo_ is made and
// outlives it.
class ProjectRepoTest : public ::testing::Test {
  protected:
    IsolatedGitConfig isolated_;
    TempGitRepo repo_;

    // A work tree whose top-level directory has a name of our choosing.
    fs::path named_clone(const std::string& name) { return repo_.clone(name); }

    // Writes the project file at the path the scanner's errors name: .telmoro/config.yaml under
    // the given root.
    static void write_config(const fs::path& root, const std::string& text) {
        TempGitRepo::write_file(root / ".telmoro" / "config.yaml", text);
    }
};

// GIT_CEILING_DIRECTORIES stops git's search for a repository at the temporary directory's parent,
// so no repository around the temporary area can be found.
TEST_F(ProjectRepoTest, OutsideARepository) {
    TempDir outside;
    ScopedEnv ceiling("GIT_CEILING_DIRECTORIES", outside.path().parent_path().string());
    ScopedChdir cd(outside.path());
    EXPECT_FALSE(local_issues::find_git_root());
    EXPECT_EQ(get_telmoro_config().error().message(), "Not inside a git repository");
    EXPECT_EQ(resolve_worktree_jsonl_path().error().message(), "Not inside a git repository");
}

// The root is found by walking up from a nested directory.
TEST_F(ProjectRepoTest, RootFromASubdirectory) {
    fs::create_directories(repo_.work() / "src" / "deep");
    ScopedChdir cd(repo_.work() / "src" / "deep");
    EXPECT_EQ(local_issues::find_git_root(), repo_.work());
}

// Without a project file, the config reports not initialized. With one but no worktree directory,
// the issue path reports the same.
TEST_F(ProjectRepoTest, NotInitialized) {
    ScopedChdir cd(repo_.work());
    EXPECT_EQ(get_telmoro_config().error().message(), "Not initialized. Run `telmoro init` first.");
    write_config(repo_.work(), "sync-branch: \"telmoro-sync\"\n");
    // A project file but no worktree.
    EXPECT_EQ(resolve_worktree_jsonl_path().error().message(),
              "Not initialized. Run `telmoro init` first.");
}

// With no issue-prefix, the prefix is the work tree's top directory name, with its case and dash
// kept.
TEST_F(ProjectRepoTest, DefaultPrefixIsTheDirectoryNameAsItIs) {
    auto root = named_clone("Web-App");
    write_config(root, "sync-branch: 'main'\n");
    ScopedChdir cd(root);
    auto config = get_telmoro_config();
    ASSERT_TRUE(config) << config.error().message();
    EXPECT_EQ(config->sync_branch, "main");
    EXPECT_EQ(config->issue_prefix, "Web-App");
}

TEST_F(ProjectRepoTest, WorktreeIssueFileIsCreatedEmpty) {
    write_config(repo_.work(), "sync-branch: \"team/sync\"\nissue-prefix: \"t\"\n");
    // A branch containing '/' maps to nested directories under .git/telmoro-worktrees.
    const fs::path worktree = repo_.work() / ".git" / "telmoro-worktrees" / "team" / "sync";
    fs::create_directories(worktree);
    ScopedChdir cd(repo_.work());
    EXPECT_EQ(resolve_worktree_dir(repo_.work(), "team/sync"), worktree);
    // A branch with no worktree directory gives an empty result.
    EXPECT_FALSE(resolve_worktree_dir(repo_.work(), "other"));

    // Resolving creates a missing .telmoro/issues.jsonl as an empty file.
    auto path = resolve_worktree_jsonl_path();
    ASSERT_TRUE(path) << path.error().message();
    EXPECT_EQ(*path, worktree / ".telmoro" / "issues.jsonl");
    EXPECT_EQ(fs::file_size(*path), 0u);
    // An existing file is kept as it is.
    TempGitRepo::write_file(*path, "{}\n");
    ASSERT_TRUE(resolve_worktree_jsonl_path());
    EXPECT_EQ(TempGitRepo::read_file(*path), "{}\n");
}

// Links from the committed tree are not followed. A linked .telmoro is reported as not a
// directory, and the still-empty target shows nothing was created through it. A linked
// issues.jsonl is reported as not a regular file.
TEST_F(ProjectRepoTest, CommittedLinksInTheWorktreeAreRefused) {
    TempDir elsewhere;
    const fs::path worktree = repo_.work() / "wt";
    fs::create_directories(worktree);

    // `.telmoro` a link to a directory outside.
    fs::create_directory_symlink(elsewhere.path(), worktree / ".telmoro");
    auto linked_dir = ensure_worktree_jsonl(worktree);
    ASSERT_FALSE(linked_dir);
    EXPECT_EQ(linked_dir.error().message(),
              "Refusing to use " + (worktree / ".telmoro").string() + ": not a directory");
    EXPECT_TRUE(fs::is_empty(elsewhere.path()));
    fs::remove(worktree / ".telmoro");

    // `issues.jsonl` a link to a file of the user.
    fs::create_directories(worktree / ".telmoro");
    TempGitRepo::write_file(elsewhere.path() / "victim", "mine\n");
    fs::create_symlink(elsewhere.path() / "victim", worktree / ".telmoro" / "issues.jsonl");
    auto linked_file = ensure_worktree_jsonl(worktree);
    ASSERT_FALSE(linked_file);
    EXPECT_EQ(linked_file.error().message(), "Refusing to use " +
                                                 (worktree / ".telmoro" / "issues.jsonl").string() +
                                                 ": not a regular file");
}

// The owner is git's user.name with surrounding spaces trimmed. Without it, USER is used, and an
// empty or unset USER gives "Unknown".
TEST_F(ProjectRepoTest, OwnerFromGitThenUserThenUnknown) {
    ScopedChdir cd(repo_.work());
    test::git(repo_.work(), {"config", "user.name", "  Ada Lovelace  "});
    EXPECT_EQ(resolve_owner(), "Ada Lovelace");

    test::git(repo_.work(), {"config", "--unset", "user.name"});
    {
        ScopedEnv user("USER", "ada");
        EXPECT_EQ(resolve_owner(), "ada");
    }
    {
        ScopedEnv user("USER", "");
        EXPECT_EQ(resolve_owner(), "Unknown");
    }
    {
        ScopedEnv user("USER", std::nullopt);
        EXPECT_EQ(resolve_owner(), "Unknown");
    }
}

// Gives a read descriptor that already holds the text, followed by end of file, because the write
// end is closed after writing. The whole text is written before anything reads, so it has to fit
// in the pipe buffer.
class PipeInput {
  public:
    explicit PipeInput(const std::string& text) {
        int fds[2];
        if (::pipe(fds) != 0) ADD_FAILURE() << "pipe";
        if (::write(fds[1], text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
            ADD_FAILURE() << "write";
        }
        ::close(fds[1]);
        fd_ = fds[0];
    }
    ~PipeInput() { ::close(fd_); }
    int fd() const { return fd_; }

  private:
    // Stays -1 until the constructor stores the read end; the destructor closes it.
    int fd_ = -1;
};

// "-" reads the given descriptor and "@" reads a file, relative to the working directory or
// absolute. Both must be valid UTF-8 and lose only trailing white space, so a leading newline or
// indentation stays. Anything else, including "" and "--", is returned unchanged.
TEST(TextInput, StandardInputFileAndPlainText) {
    {
        PipeInput in("  word\n\n");
        EXPECT_EQ(read_text_input("-", in.fd()).value(), "  word");
    }
    {
        PipeInput in("bad \xff\n");
        EXPECT_EQ(read_text_input("-", in.fd()).error().message(),
                  "stream did not contain valid UTF-8");
    }
    TempDir dir;
    TempGitRepo::write_file(dir.path() / "notes.md", "\n# Notes\n\n  text \t\n\n");
    {
        ScopedChdir cd(dir.path());
        EXPECT_EQ(read_text_input("@notes.md").value(), "\n# Notes\n\n  text");
        EXPECT_EQ(read_text_input("@missing.md").error().message(),
                  "Failed to read file 'missing.md': No such file or directory (os error 2)");
    }
    EXPECT_EQ(read_text_input("@" + (dir.path() / "notes.md").string()).value(),
              "\n# Notes\n\n  text");
    EXPECT_EQ(read_text_input("  plain text \n").value(), "  plain text \n");
    EXPECT_EQ(read_text_input("").value(), "");
    EXPECT_EQ(read_text_input("--").value(), "--");
}

}  // namespace
}  // namespace telmoro::issues
