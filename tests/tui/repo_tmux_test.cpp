// The repository screen on a real terminal: the built binary under tmux against the
// in-process test server, started in a checkout whose origin is a local bare repository.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "issues/jsonl.hpp"
#include "support/telmoro_repo.hpp"
#include "support/temp_git.hpp"
#include "support/tui_fixture.hpp"

namespace telmoro::test {
namespace {

namespace fs = std::filesystem;
// The streaming method that the test server counts subscribers on. A test waits for one subscriber
// before it pushes events.
constexpr const char* kIssueStream = "/telmoro.v1.RepoQueryService/SubscribeRepoIssues";

// Builds the server-side issue with the same defaults as summary() in the key tests.
telmoro::v1::IssueSummary server_issue(const std::string& id, const std::string& title) {
    telmoro::v1::IssueSummary issue;
    issue.set_id(id);
    issue.set_title(title);
    issue.set_status("open");
    issue.set_priority("2");
    issue.set_issue_type("task");
    issue.set_updated_at("2024-01-01T00:00:00Z");
    return issue;
}

class RepoTmuxTest : public TuiFixture {
  protected:
    // Nothing else runs if the base fixture skipped the test. The server gets the repository and
    // one issue whose comment is by another author. The checkout's origin then points at a local
    // bare repository, main is pushed, and the built binary runs `init` with prefix tm.
    void SetUp() override {
        TuiFixture::SetUp();
        if (IsSkipped()) return;
        server().add_repo("acme/widgets", "Acme widgets");
        auto commented = server_issue("tm-srv", "Served issue");
        auto* c = commented.add_comments();
        c->set_id("c-other");
        c->set_issue_id("tm-srv");
        c->set_author("someone else");
        c->set_text("not yours");
        c->set_created_at("2024-01-02T00:00:00Z");
        server().add_issue("acme/widgets", commented);

        // A bare origin whose path reads as the slug acme/widgets: git takes
        // it as a local path (a slash comes before the colon).
        fs::create_directories(repo_.root() / "srv:acme");
        origin_ = repo_.root() / "srv:acme" / "widgets.git";
        git(repo_.root(), {"init", "-q", "--bare", origin_.string()});
        git(repo_.work(), {"remote", "set-url", "origin", origin_.string()});
        git(repo_.work(), {"push", "-q", "origin", "HEAD:main"});
        // `init` is run through the built program inside the work tree, and its stderr is shown if
        // it fails.
        const auto init = run({"init", "--prefix", "tm"}, std::nullopt, repo_.work());
        ASSERT_EQ(init.exit_code, 0) << init.stderr_text;
        jsonl_ = sync_issue_file(repo_.work(), "telmoro-sync");
        write_editor();
    }

    // The stand-in editor copies what it was given to `seen`, records the
    // terminal's settings, saves `next`, and holds while `hold` exists.
    void write_editor() {
        // The editor signals that it is running with `opened` and waits while `hold` exists, so a
        // test can inspect the terminal mid-edit. It then saves `next` and removes `opened`.
        const fs::path script = tools_.path() / "editor";
        const std::string t = tools_.path().string();
        TempGitRepo::write_file(script, "#!/bin/sh\nT='" + t +
                                            "'\ncp \"$1\" \"$T/seen\"\nstty -a > \"$T/stty\"\n"
                                            "touch \"$T/opened\"\n"
                                            "while [ -e \"$T/hold\" ]; do sleep 0.02; done\n"
                                            "cat \"$T/next\" > \"$1\"\nrm -f \"$T/opened\"\n");
        ::chmod(script.c_str(), 0755);
    }
    void editor_saves(const std::string& text) const {
        TempGitRepo::write_file(tools_.path() / "next", text);
    }
    std::string tool_file(const std::string& name) const {
        return TempGitRepo::read_file(tools_.path() / name);
    }

    // The interface started in the checkout, on the repository's screen.
    TmuxProgram& open_repo() {
        TmuxProgram& tui = start_tui({}, {.width = 160,
                                          .height = 40,
                                          .cwd = repo_.work(),
                                          .env = {"EDITOR=" + (tools_.path() / "editor").string(),
                                                  "TMPDIR=" + tmp_.path().string()}});
        EXPECT_TRUE(tui.shows("Acme widgets")) << tui.screen() << tui.stderr_text();
        tui.keys({"Enter"});
        EXPECT_TRUE(tui.shows("Served issue")) << tui.screen() << tui.stderr_text();
        return tui;
    }

    // When the id is absent, this returns a default Issue, whose empty id marks absence.
    issues::Issue stored(const std::string& id) const {
        auto list = issues::read_jsonl(jsonl_);
        EXPECT_TRUE(list.has_value());
        for (const auto& issue : list ? *list : std::vector<issues::Issue>{})
            if (issue.id == id) return issue;
        return {};
    }
    // Rereads the file until the check passes on the issue with this id.
    bool stored_eventually(const std::string& id,
                           const std::function<bool(const issues::Issue&)>& check) const {
        return eventually([&] { return check(stored(id)); });
    }

    IsolatedGitConfig git_config_;
    TempGitRepo repo_;
    TempDir tools_{"telmoro-tools"};
    TempDir tmp_{"telmoro-tmp"};
    fs::path origin_;
    fs::path jsonl_;
};

// Holds the editor open, edits the description, adds a comment, then closes and reopens the same
// issue, each time waiting for the file to change.
TEST_F(RepoTmuxTest, EditsGoToTheLocalFileWithTheTerminalHandedOver) {
    TmuxProgram& tui = open_repo();
    TempGitRepo::write_file(tools_.path() / "hold", "");
    editor_saves("An edited description\n");
    tui.keys({"l", "e"});
    ASSERT_TRUE(eventually([&] { return fs::exists(tools_.path() / "opened"); })) << tui.screen();
    // While the editor runs the terminal is cooked and off the alternate screen.
    EXPECT_EQ(tui.flag("#{alternate_on}"), "0");
    const std::string stty = tool_file("stty");
    // `stty -a` prints "-icanon" when canonical mode is off. The trailing space in "-echo " keeps
    // it from matching other flags that begin with those letters.
    EXPECT_EQ(stty.find("-icanon"), std::string::npos) << stty;
    EXPECT_NE(stty.find("icanon"), std::string::npos) << stty;
    EXPECT_EQ(stty.find("-echo "), std::string::npos) << stty;
    // Removing `hold` lets the editor write `next` and exit.
    fs::remove(tools_.path() / "hold");
    EXPECT_TRUE(stored_eventually(
        "tm-srv", [](const auto& i) { return i.description == "An edited description"; }));
    EXPECT_TRUE(tui.shows("An edited description")) << tui.screen();
    tui.expect_full_screen();

    editor_saves("A new comment\n");
    tui.keys({"c", "a"});
    EXPECT_TRUE(stored_eventually("tm-srv", [](const auto& i) {
        return i.comments.size() == 2 && i.comments[1].text == "A new comment" &&
               i.comments[1].author == "Telmoro Test";
    }));
    // Keys typed before the interface is back in raw mode would be lost.
    tui.expect_full_screen();
    // Under the All filter the closed issue stays selected, so o can reopen it.
    tui.keys({"q", "f", "j", "j", "Enter", "x"});
    EXPECT_TRUE(stored_eventually("tm-srv", [](const auto& i) { return i.status == "closed"; }));
    tui.keys({"o"});
    EXPECT_TRUE(stored_eventually("tm-srv", [](const auto& i) { return i.status == "open"; }))
        << tui.screen();
    tui.keys({"C-c"});
    tui.expect_restored();
    EXPECT_EQ(tui.wait_exit(), 0) << tui.stderr_text();
}

// With tmux's set-clipboard on, the OSC 52 copy lands in tmux's buffer, where show-buffer can read
// it.
TEST_F(RepoTmuxTest, AnotherAuthorsCommentIsRefusedAndTheAddressIsCopied) {
    TmuxProgram& tui = open_repo();
    tui.command({"set-option", "-g", "set-clipboard", "on"});
    tui.keys({"l", "c", "e"});
    EXPECT_TRUE(tui.shows("Cannot edit: comment by 'someone else', you are 'Telmoro Test'"))
        << tui.screen();
    EXPECT_FALSE(fs::exists(tools_.path() / "seen")) << "no editor was started";
    tui.keys({"q", "y"});
    const std::string address = "http://127.0.0.1:1/repos/acme/widgets/tm-srv";
    EXPECT_TRUE(eventually([&] { return tui.command({"show-buffer"}) == address; }))
        << tui.command({"show-buffer"});
    EXPECT_TRUE(tui.shows("Copied: " + address)) << tui.screen();
    tui.keys({"C-c"});
    EXPECT_EQ(tui.wait_exit(), 0) << tui.stderr_text();
}

// The editor receives a template of comment lines and a blank line. Saved lines starting with
// "<!--" are dropped, so the description is "What to build" without its trailing newline.
TEST_F(RepoTmuxTest, CreatesAnIssueFromTheTemplate) {
    TmuxProgram& tui = open_repo();
    editor_saves("<!-- kept out -->\nWhat to build\n");
    tui.keys({"n"});
    ASSERT_TRUE(tui.shows("New Issue")) << tui.screen();
    // The -l option sends the title as literal text. Tab and Right then pick "bug", and Enter
    // submits.
    tui.keys({"-l", "Fresh one"});
    tui.keys({"Tab", "Right", "Enter"});
    ASSERT_TRUE(eventually([&] {
        auto list = issues::read_jsonl(jsonl_);
        return list && list->size() == 1;
    }));
    const auto created = issues::read_jsonl(jsonl_).value().front();
    EXPECT_EQ(created.title, "Fresh one");
    EXPECT_EQ(created.issue_type, "bug");
    EXPECT_EQ(created.description, "What to build");
    EXPECT_EQ(tool_file("seen"),
              "<!-- Enter description for: Fresh one -->\n<!-- Type: bug  Priority: 2 -->\n<!-- "
              "Lines starting with <!-- are removed. Save empty to cancel. -->\n\n");
    // Ctrl+C while the action still has the terminal is ignored, not a key.
    tui.expect_full_screen();
    tui.keys({"C-c"});
    EXPECT_EQ(tui.wait_exit(), 0) << tui.stderr_text();
}

// A local-only issue is seeded before start, so the list counts two. Sync must push it to the
// origin's telmoro-sync branch.
TEST_F(RepoTmuxTest, SyncPushesAndTheTypedLineAtThePromptChangesNothing) {
    issues::Issue local;
    local.id = "tm-loc";
    local.title = "Made here";
    local.updated_at = "2024-01-01T00:00:00Z";
    ASSERT_TRUE(issues::write_jsonl(jsonl_, {local}));
    TmuxProgram& tui = open_repo();
    ASSERT_TRUE(tui.shows(" Issues (2) ")) << tui.screen();
    tui.keys({"S"});
    // The harness keeps the program's standard error, where sync reports, in a file.
    ASSERT_TRUE(eventually(
        [&] {
            return tui.stderr_text().ends_with(
                "\nSync complete. Press any key to return to TUI...\n");
        },
        60s))
        << tui.screen() << tui.stderr_text();
    EXPECT_TRUE(tui.stderr_text().starts_with("\nRunning telmoro sync...\n\n"));
    EXPECT_EQ(tui.flag("#{alternate_on}"), "0");
    EXPECT_NE(git(origin_, {"show", "telmoro-sync:.telmoro/issues.jsonl"}).find("tm-loc"),
              std::string::npos);
    // q ends the wait; the x and Enter after it would close the selected issue.
    tui.keys({"-l", "qx"});
    tui.keys({"Enter"});
    ASSERT_TRUE(eventually([&] { return tui.flag("#{alternate_on}") == "1"; })) << tui.screen();
    EXPECT_TRUE(tui.shows(" Issues (2) ")) << tui.screen();
    tui.keys({"l"});  // still answering on the repository screen
    EXPECT_TRUE(tui.shows("Implementation: (none)")) << tui.screen();
    // An empty id means tm-srv was never written to the local file, so nothing was closed.
    EXPECT_EQ(stored("tm-srv").id, "") << "nothing was closed";
    tui.keys({"C-c"});
    EXPECT_EQ(tui.wait_exit(), 0) << tui.stderr_text();
}

// The event carries the repository's full list, so the list grows to two.
TEST_F(RepoTmuxTest, APushedIssueEventShowsInTheList) {
    TmuxProgram& tui = open_repo();
    ASSERT_TRUE(server().wait_for_streams(kIssueStream, 1));
    telmoro::v1::RepoIssuesEvent event;
    event.set_slug("acme/widgets");
    *event.add_issues() = server_issue("tm-srv", "Served issue");
    *event.add_issues() = server_issue("tm-new", "Pushed while watching");
    server().push_repo_issues("acme/widgets", event);
    EXPECT_TRUE(tui.shows("Pushed while watching")) << tui.screen();
    EXPECT_TRUE(tui.shows(" Issues (2) ")) << tui.screen();
    tui.keys({"C-c"});
    EXPECT_EQ(tui.wait_exit(), 0) << tui.stderr_text();
}

}  // namespace
}  // namespace telmoro::test
