// `repos`, `admin repos …`, `admin users …` and the server half of `list` and
// `show`, run through the built binary (TELMORO_BIN) against the test server.
#include <gtest/gtest.h>

#include <future>

#include "fixture.hpp"

namespace telmoro::test {
namespace {

namespace pb = ::telmoro::v1;

// pad left-justifies to width, and longer strings are returned unchanged, never cut: pad("NAME",
// 30) is "NAME" followed by 26 spaces. rpad right-justifies instead: rpad("1", 5) is four spaces
// then "1".
std::string pad(std::string s, std::size_t width) {
    if (s.size() < width) s.append(width - s.size(), ' ');
    return s;
}
std::string rpad(std::string s, std::size_t width) {
    return s.size() < width ? std::string(width - s.size(), ' ') + s : s;
}

class CommandsTest : public ServerFixture {
  protected:
    // Every command test starts logged in as root, so commands reach the server without a login
    // step.
    void SetUp() override {
        ServerFixture::SetUp();
        login_as("root");
    }
    pb::IssueSummary issue(const std::string& id, const std::string& title,
                           const std::string& status = "open") {
        pb::IssueSummary i;
        i.set_id(id);
        i.set_title(title);
        i.set_status(status);
        i.set_priority("P1");
        return i;
    }
    // Request of the last call of `method`, parsed.
    template <class M>
    M last_request(const std::string& method) {
        M m;
        const auto calls = server().calls_of(method);
        EXPECT_FALSE(calls.empty()) << method;
        if (!calls.empty()) {
            EXPECT_TRUE(m.ParseFromString(calls.back().request));
        }
        return m;
    }
    std::size_t count(const std::string& method) { return server().calls_of(method).size(); }
};

// Rows follow the order the repos were added. OPEN counts only open issues (1 of 2), a
// 40-character name overflows its 30-wide column instead of being cut, and an empty status prints
// as "-".
TEST_F(CommandsTest, ReposPrintsTheTableInTheServersOrder) {
    server().add_repo("acme/widgets", "Widgets");
    server().add_issue("acme/widgets", issue("w-1", "one"));
    server().add_issue("acme/widgets", issue("w-2", "two", "closed"));
    const std::string long_name(40, 'n');
    const auto id = server().add_repo("acme/long", long_name);
    {
        // The server's repo record is changed directly while the server's lock is held.
        auto lock = server().lock();
        server().repo(id).set_status("");
    }
    const auto r = run({"repos"});
    EXPECT_EQ(r.exit_code, 0) << r.stderr_text;
    EXPECT_EQ(r.stdout_text, pad("NAME", 30) + " " + rpad("OPEN", 5) + " TOTAL " +
                                 rpad("STATUS", 8) + "\n" + std::string(55, '-') + "\n" +
                                 pad("Widgets", 30) + " " + rpad("1", 5) + " " + rpad("2", 5) +
                                 " " + rpad("ok", 8) + "\n" + long_name + " " + rpad("0", 5) + " " +
                                 rpad("0", 5) + " " + rpad("-", 8) + "\n");
}

TEST_F(CommandsTest, ServerListingsOnAFullDeviceFail) {
    server().add_repo("acme/widgets", "Widgets");
    for (const std::vector<std::string>& args : {std::vector<std::string>{"repos"},
                                                 {"admin", "users", "list"},
                                                 {"admin", "repos", "list"}}) {
        // sh runs the binary through exec with stdout sent to /dev/full: "$0" becomes TELMORO_BIN
        // and "$@" the command words. Every write to stdout therefore fails with ENOSPC, and the
        // command must exit 1 with that OS error.
        std::vector<std::string> argv = {"sh", "-c", "exec \"$0\" \"$@\" >/dev/full", TELMORO_BIN};
        argv.insert(argv.end(), args.begin(), args.end());
        util::ProcessOptions options;
        options.cwd = home_.path();
        options.extra_env = {"HOME=" + home_.path().string()};
        const auto r = util::run_process(argv, options);
        ASSERT_TRUE(r.has_value());
        EXPECT_EQ(r->exit_code, 1) << args[0] << ": " << r->stderr_text;
        EXPECT_EQ(r->stderr_text, "Error: No space left on device (os error 28)\n") << args[0];
    }
}

// With no repos the command prints a fixed message. The config written next holds two identical
// entries, and only the active alias has stored tokens.
TEST_F(CommandsTest, ReposEmptyAndNotLoggedIn) {
    EXPECT_EQ(run({"repos"}).stdout_text, "No repositories found.\n");

    config::MultiConfig cfg;
    cfg.active = kAlias;
    cfg.servers[kAlias] = config::ServerEntry{"http://127.0.0.1:1", server().url(), ""};
    cfg.servers["other"] = config::ServerEntry{"http://127.0.0.1:1", server().url(), ""};
    ASSERT_TRUE(config::save_config(cfg).has_value());
    const auto r = run({"--server", "other", "repos"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.stdout_text, "");
    EXPECT_NE(
        r.stderr_text.find(
            "Error: Not logged in on server 'other'. Run `telmoro login --server other` first."),
        std::string::npos)
        << r.stderr_text;
    // The run with --server other fails before sending anything, so only the first `repos` call is
    // recorded.
    EXPECT_EQ(server().calls().size(), 1u);  // only the first `repos`
}

TEST_F(CommandsTest, ServerThatIsDownFailsAtConnect) {
    // Port 1 has no listener, so the connect error carries "Connection refused" after the
    // "transport error" text.
    configure("http://127.0.0.1:1", "http://127.0.0.1:1");
    const auto r = run({"admin", "users", "list"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.stdout_text, "");
    EXPECT_TRUE(r.stderr_text.starts_with("Error: transport error")) << r.stderr_text;
    EXPECT_NE(r.stderr_text.find("Connection refused"), std::string::npos) << r.stderr_text;
}

TEST_F(CommandsTest, AdminReposListAndResultLines) {
    EXPECT_EQ(run({"admin", "repos", "list"}).stdout_text, "No repositories found.\n");
    const std::string long_slug = "acme/" + std::string(30, 's');
    const auto id = server().add_repo(long_slug);
    {
        auto lock = server().lock();
        server().repo(id).set_status("");
        server().repo(id).set_has_pat_override(true);
    }
    const auto list = run({"admin", "repos", "list"});
    // The slug column is 30 wide and the 35-character slug overflows it. The ID is padded to 4,
    // and an empty status prints as "-".
    EXPECT_EQ(list.stdout_text, "ID   " + pad("SLUG", 30) + " ENABLED  PAT STATUS  \n" +
                                    std::string(60, '-') + "\n" + pad(std::to_string(id), 4) + " " +
                                    long_slug + " yes      yes -       \n");

    // The slug is derived from the URL path, lowercased and without ".git", giving acme/gadgets.
    const auto created =
        run({"admin", "repos", "create", "--url", "https://github.com/Acme/Gadgets.git", "--name",
             "Gadgets", "--pat", "ghp_secret_token"});
    EXPECT_EQ(created.exit_code, 0) << created.stderr_text;
    const auto req = last_request<pb::CreateRepoRequest>("/telmoro.v1.AdminRepoService/CreateRepo");
    EXPECT_EQ(req.pat(), "ghp_secret_token");
    EXPECT_EQ(req.sync_branch(), "");
    // The new id is the text between "id=" and the first ')' in the result line.
    const std::string gadgets_id = created.stderr_text.substr(
        created.stderr_text.find("id=") + 3,
        created.stderr_text.find(')') - created.stderr_text.find("id=") - 3);
    EXPECT_EQ(created.stderr_text, "Created repo: acme/gadgets (id=" + gadgets_id + ")\n");

    // Each case runs "admin repos" with the given words. The result line goes to stderr and stdout
    // stays empty. --enabled maps to the disable and restore lines, --name alone produces "Updated
    // repo", and no options produces no output at all.
    const struct {
        std::vector<std::string> args;
        std::string line;
    } cases[] = {
        {{"disable", gadgets_id}, "Disabled repo: acme/gadgets (id=" + gadgets_id + ")\n"},
        {{"restore", gadgets_id}, "Restored repo: acme/gadgets (id=" + gadgets_id + ")\n"},
        {{"set-pat", gadgets_id, "--pat", "ghp_other_secret"},
         "PAT set for repo: acme/gadgets (id=" + gadgets_id + ")\n"},
        {{"remove-pat", gadgets_id},
         "PAT removed for repo: acme/gadgets (id=" + gadgets_id + ")\n"},
        {{"update", gadgets_id, "--name", "G2", "--enabled", "false"},
         "Updated repo: acme/gadgets (id=" + gadgets_id +
             ")\nDisabled repo: acme/gadgets (id=" + gadgets_id + ")\n"},
        {{"update", gadgets_id, "--enabled", "true"},
         "Restored repo: acme/gadgets (id=" + gadgets_id + ")\n"},
        {{"update", gadgets_id}, ""},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args{"admin", "repos"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const auto r = run(args);
        EXPECT_EQ(r.exit_code, 0) << c.args[0] << ": " << r.stderr_text;
        EXPECT_EQ(r.stderr_text, c.line) << c.args[0];
        EXPECT_EQ(r.stdout_text, "") << c.args[0];
    }
    // Only the calls the options ask for: one update in all.
    EXPECT_EQ(count("/telmoro.v1.AdminRepoService/UpdateRepo"), 1u);
}

// UpdateRepo is made to fail with code 9, which shows as FailedPrecondition. The restore step for
// --enabled true is then never sent.
TEST_F(CommandsTest, AdminReposUpdateStopsAtTheFirstFailure) {
    const auto id = std::to_string(server().add_repo("acme/widgets"));
    server().fail_method("/telmoro.v1.AdminRepoService/UpdateRepo", 9, "busy");
    const auto r = run({"admin", "repos", "update", id, "--name", "", "--enabled", "true"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.stderr_text.find("Error: status: FailedPrecondition, message: \"busy\""),
              std::string::npos)
        << r.stderr_text;
    EXPECT_EQ(count("/telmoro.v1.AdminRepoService/RestoreRepo"), 0u);
    // The empty name was sent as an update, and stayed off the wire.
    pb::UpdateRepoRequest only_id;
    // An empty name equals the proto3 default, so the serialized UpdateRepo request is
    // byte-for-byte the one holding only the id.
    only_id.set_id(std::stoll(id));
    EXPECT_EQ(server().calls_of("/telmoro.v1.AdminRepoService/UpdateRepo").at(0).request,
              only_id.SerializeAsString());
}

TEST_F(CommandsTest, DeleteAsksFirstUnlessYes) {
    const auto id = std::to_string(server().add_repo("acme/widgets"));
    const std::string prompt = "Are you sure you want to delete repo " + id + "? [y/N] ";
    // The word yes, an empty line, the end of input, n.
    for (const char* answer : {"yes\n", "\n", "", "n\n"}) {
        const auto r = run({"admin", "repos", "delete", id}, std::string(answer));
        EXPECT_EQ(r.exit_code, 0);
        EXPECT_EQ(r.stderr_text, prompt + "Aborted.\n");
    }
    EXPECT_EQ(count("/telmoro.v1.AdminRepoService/DeleteRepo"), 0u);
    // This answer makes the command exit 1, and it still sends no delete.
    const auto bad = run({"admin", "repos", "delete", id}, std::string("\xff\n"));
    EXPECT_EQ(bad.exit_code, 1);
    EXPECT_EQ(count("/telmoro.v1.AdminRepoService/DeleteRepo"), 0u);

    // Leading and trailing spaces are ignored and an upper-case Y is accepted.
    const auto yes = run({"admin", "repos", "delete", id}, std::string("  Y \n"));
    EXPECT_EQ(yes.exit_code, 0) << yes.stderr_text;
    EXPECT_EQ(yes.stderr_text, prompt + "Deleted repo " + id + "\n");

    const auto uid = std::to_string(server().add_user("bob", "pw"));
    // --yes skips the prompt, so stderr holds only the result line.
    const auto direct = run({"admin", "users", "delete", uid, "--yes"});
    EXPECT_EQ(direct.stderr_text, "Deleted user " + uid + "\n");
    EXPECT_EQ(count("/telmoro.v1.AdminUserService/DeleteUser"), 1u);
}

TEST_F(CommandsTest, AdminUsersListCreateUpdate) {
    const auto list = run({"admin", "users", "list"});
    EXPECT_EQ(list.stdout_text,
              "ID   " + pad("USERNAME", 20) + " ADMIN  STATUS  \n" + std::string(45, '-') + "\n" +
                  pad(std::to_string(admin_id_), 4) + " " + pad("root", 20) + " yes    active  \n");

    // The --repos value is split on commas, each part trimmed and empty parts dropped: "a, ,  b ,"
    // becomes {"a", "b"}. The password never appears in the output.
    const auto created = run({"admin", "users", "create", "--username", "carol", "--password",
                              "s3cret-pass", "--repos", "a, ,  b ,"});
    EXPECT_EQ(created.exit_code, 0) << created.stderr_text;
    auto req = last_request<pb::CreateUserRequest>("/telmoro.v1.AdminUserService/CreateUser");
    EXPECT_EQ(std::vector<std::string>(req.repos().begin(), req.repos().end()),
              (std::vector<std::string>{"a", "b"}));
    EXPECT_FALSE(req.is_admin());
    EXPECT_EQ(created.stderr_text.find("s3cret-pass"), std::string::npos);
    const std::string carol = created.stderr_text.substr(created.stderr_text.find("id=") + 3);
    const std::string carol_id = carol.substr(0, carol.find(')'));
    EXPECT_EQ(created.stderr_text, "Created user: carol (id=" + carol_id + ")\n");

    // Without options: the current repositories and flag go back unchanged.
    EXPECT_EQ(run({"admin", "users", "update", carol_id}).stderr_text,
              "Updated user: carol (id=" + carol_id + ")\n");
    auto upd = last_request<pb::UpdateUserRequest>("/telmoro.v1.AdminUserService/UpdateUser");
    EXPECT_EQ(std::vector<std::string>(upd.repos().begin(), upd.repos().end()),
              (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(upd.password(), "");
    EXPECT_FALSE(upd.is_admin());

    // An empty --repos clears the list, and an empty --password is sent as the empty field.
    run({"admin", "users", "update", carol_id, "--repos", "", "--admin", "true", "--password", ""});
    upd = last_request<pb::UpdateUserRequest>("/telmoro.v1.AdminUserService/UpdateUser");
    EXPECT_EQ(upd.repos_size(), 0);
    EXPECT_TRUE(upd.is_admin());
    EXPECT_EQ(upd.password(), "");

    // Updating an unknown user fails before any UpdateUser request: the count is taken before and
    // compared after.
    const std::size_t updates = count("/telmoro.v1.AdminUserService/UpdateUser");
    const auto missing = run({"admin", "users", "update", "99"});
    EXPECT_EQ(missing.exit_code, 1);
    EXPECT_NE(missing.stderr_text.find("Error: User 99 not found"), std::string::npos)
        << missing.stderr_text;
    EXPECT_EQ(count("/telmoro.v1.AdminUserService/UpdateUser"), updates);

    EXPECT_EQ(run({"admin", "users", "disable", carol_id}).stderr_text,
              "Disabled user: carol (id=" + carol_id + ")\n");
    EXPECT_NE(
        run({"admin", "users", "list"}).stdout_text.find(pad("carol", 20) + " yes    disabled\n"),
        std::string::npos);
}

TEST_F(CommandsTest, ListAndShowMergeServerIssuesUnderLocalOnes) {
    IsolatedGitConfig git_config;
    TempGitRepo repo;
    const auto init = run({"init"}, std::nullopt, repo.work());
    ASSERT_EQ(init.exit_code, 0) << init.stderr_text;
    const auto created = run({"create", "Local title", "--silent"}, std::nullopt, repo.work());
    ASSERT_EQ(created.exit_code, 0) << created.stderr_text;
    // With --silent, the first stdout line is the new issue's id.
    const std::string local_id = created.stdout_text.substr(0, created.stdout_text.find('\n'));
    // Pointing origin at this URL makes the command look up the server repo acme/widgets.
    git(repo.work(), {"remote", "set-url", "origin", "https://github.com/Acme/Widgets.git"});

    server().add_repo("acme/widgets");
    server().add_issue("acme/widgets", issue(local_id, "Server copy of the local issue"));
    server().add_issue("acme/widgets", issue("srv-zz9", "Only on the server"));

    const auto list = run({"list", "--json"}, std::nullopt, repo.work());
    ASSERT_EQ(list.exit_code, 0) << list.stderr_text;
    EXPECT_NE(list.stdout_text.find("Local title"), std::string::npos) << list.stdout_text;
    EXPECT_NE(list.stdout_text.find("Only on the server"), std::string::npos) << list.stdout_text;
    // A server issue with the same id as a local one is hidden by the local copy. Only the
    // server-only issue is added to the list, and issues are fetched with a single ListIssues
    // call.
    EXPECT_EQ(list.stdout_text.find("Server copy"), std::string::npos) << list.stdout_text;
    EXPECT_EQ(server().calls_of("/telmoro.v1.RepoQueryService/ListIssues").size(), 1u);

    const auto show = run({"show", "srv-zz9"}, std::nullopt, repo.work());
    EXPECT_EQ(show.exit_code, 0) << show.stderr_text;
    EXPECT_NE((show.stdout_text + show.stderr_text).find("Only on the server"), std::string::npos);

    // With the server gone the local issues are listed alone, without a word.
    server_.reset();
    const auto offline = run({"list", "--json"}, std::nullopt, repo.work());
    EXPECT_EQ(offline.exit_code, 0);
    EXPECT_NE(offline.stdout_text.find("Local title"), std::string::npos);
    EXPECT_EQ(offline.stdout_text.find("Only on the server"), std::string::npos);
    EXPECT_EQ(offline.stderr_text, "");
}

TEST_F(CommandsTest, ConcurrentProcessesRefreshingTogetherKeepTheSession) {
    // The saved access token expired five seconds ago, so each of the six concurrent `repos` runs
    // needs a refresh. Only one Refresh call may reach the server, and a later run must still work
    // with the session that refresh stored.
    save_tokens(server().open_session("root"), util::unix_now() - 5);
    std::vector<std::future<util::ProcessOutput>> runs;
    for (int i = 0; i < 6; ++i)
        runs.push_back(std::async(std::launch::async, [this] { return run({"repos"}); }));
    for (auto& r : runs) {
        const auto out = r.get();
        EXPECT_EQ(out.exit_code, 0) << out.stderr_text;
    }
    EXPECT_EQ(server().calls_of("/telmoro.v1.AuthService/Refresh").size(), 1u);
    EXPECT_EQ(run({"repos"}).exit_code, 0);
}

}  // namespace
}  // namespace telmoro::test
