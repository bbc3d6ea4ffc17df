// Keys of the Admin screen and its repository form against the test server.
#include <gtest/gtest.h>

#include "servers_fixture.hpp"
#include "telmoro/v1/admin_repo.pb.h"

namespace telmoro::tui::testing {
namespace {

using term::KeyCode;

// Full method paths, used to look up the server's recorded calls and to make a method fail.
constexpr const char* kCreate = "/telmoro.v1.AdminRepoService/CreateRepo";
constexpr const char* kUpdate = "/telmoro.v1.AdminRepoService/UpdateRepo";
constexpr const char* kDisable = "/telmoro.v1.AdminRepoService/DisableRepo";

class AdminKeysTest : public AppFixture {
  protected:
    // Two repositories, the Admin view and a list loaded from the server. clear_calls comes last
    // so that setup's listing calls don't count in the tests' call checks.
    void SetUp() override {
        AppFixture::SetUp();
        a_ = server().add_repo("org/a", "Repo A");
        b_ = server().add_repo("org/b", "Repo B");
        app().view = View{View::Admin{}};
        reload();
        server().clear_calls();
    }
    // The rows as the server has them now.
    void reload() {
        auto rows = client().admin_list_repos();
        // A failed ASSERT returns only from reload, so the caller goes on with the previous list.
        ASSERT_TRUE(rows.has_value());
        app().admin_repos = *rows;
    }
    // at() throws if the test alias has no client.
    const rpc::GrpcClient& client() { return app().clients.at(test::kAlias); }
    // Asks the server again instead of reading app().admin_repos, so a test sees the server's
    // state after a key. An unknown id records a failure and returns a default summary.
    rpc::AdminRepoSummary on_server(std::int64_t id) {
        const auto rows = client().admin_list_repos();
        EXPECT_TRUE(rows.has_value());
        for (const auto& r : rows.value_or(std::vector<rpc::AdminRepoSummary>{}))
            if (r.id == id) return r;
        ADD_FAILURE() << "no repository " << id;
        return {};
    }
    void hit(const term::KeyEvent& k) {
        // The key goes to the form while it is open and to the list otherwise. Every key in these
        // tests must get a value back, and that value must be false.
        auto r = app().admin_form_open ? app().handle_admin_form_key(k) : app().handle_admin_key(k);
        ASSERT_TRUE(r.has_value());
        EXPECT_FALSE(*r);
    }
    void enter_text(std::string_view text) {
        // The cast to unsigned char keeps bytes above 127 from becoming negative.
        for (const char c : text) hit(ch(static_cast<unsigned char>(c)));
    }
    template <class Request>
    Request last_request(const char* method) {
        // Parses the last recorded request of the method; if none was recorded, that is a failure
        // and a default request is returned.
        const auto calls = server().calls_of(method);
        Request r;
        EXPECT_FALSE(calls.empty());
        if (!calls.empty()) {
            EXPECT_TRUE(r.ParseFromString(calls.back().request));
        }
        return r;
    }
    std::string admin_message() const { return app_->admin_message.value_or("<none>"); }

    std::int64_t a_ = 0, b_ = 0;
};

TEST_F(AdminKeysTest, DTogglesDisableAndRestore) {
    // The selection starts on the first row, org/a.
    hit(ch('d'));
    EXPECT_EQ(admin_message(), "Disabled: org/a");
    EXPECT_FALSE(on_server(a_).enabled);
    // The reload is needed so the row shows org/a as disabled; only then does the second d restore
    // it.
    reload();
    hit(ch('d'));
    EXPECT_EQ(admin_message(), "Restored: org/a");
    EXPECT_TRUE(on_server(a_).enabled);
    // Moving the selection clears the message.
    hit(ch('j'));
    EXPECT_FALSE(app().admin_message);
}

TEST_F(AdminKeysTest, UpperDDeletesAtOnce) {
    // Down selects org/b, and D deletes it with no confirmation step.
    hit(code(KeyCode::Down));
    hit(ch('D'));
    EXPECT_EQ(admin_message(), "Deleted: org/b");
    const auto left = client().admin_list_repos();
    ASSERT_EQ(left->size(), 1u);
    EXPECT_EQ(left->front().slug, "org/a");
}

TEST_F(AdminKeysTest, AFailedDisableShowsTheErrorAndKeepsTheMessage) {
    app().admin_message = "earlier";
    // From here the disable call fails with the given code and text.
    server().fail_method(kDisable, 7, "not allowed");
    hit(ch('d'));
    ASSERT_TRUE(app().error);
    EXPECT_TRUE(app().error->starts_with("Error: ")) << *app().error;
    EXPECT_NE(app().error->find("not allowed"), std::string::npos);
    // A failed call leaves the earlier message in place, and org/a stays enabled on the server.
    EXPECT_EQ(admin_message(), "earlier");
    EXPECT_TRUE(on_server(a_).enabled);
}

TEST_F(AdminKeysTest, RowKeysOnAnEmptyListCallNothing) {
    app().admin_repos.clear();
    // With no rows, e, d and D open nothing and send no request.
    for (const auto& k : {ch('e'), ch('d'), ch('D')}) hit(k);
    EXPECT_FALSE(app().admin_form_open);
    EXPECT_TRUE(server().calls().empty());
}

TEST_F(AdminKeysTest, AddFormRequiresUrlAndName) {
    // a opens an empty form on field 0, the URL.
    hit(ch('a'));
    ASSERT_TRUE(app().admin_form_open);
    enter_text("https://github.com/org/c");
    // Only the URL is filled, so Enter shows the error, keeps the form open and sends no
    // CreateRepo.
    hit(code(KeyCode::Enter));
    EXPECT_EQ(app().error.value_or(""), "URL and Display Name are required");
    EXPECT_TRUE(app().admin_form_open);
    EXPECT_TRUE(server().calls_of(kCreate).empty());
}

TEST_F(AdminKeysTest, AddSendsEmptyOptionalTextsAsAbsentAndForgetsThePat) {
    hit(ch('a'));
    enter_text("https://github.com/org/c");
    // Each Tab moves one field on: URL 0, name 1, branch 2, file 3, token 4.
    hit(code(KeyCode::Tab));
    enter_text("C");
    hit(code(KeyCode::Tab));
    hit(code(KeyCode::Tab));
    hit(code(KeyCode::Tab));
    EXPECT_EQ(app().admin_form_field, 4u);
    enter_text("ghp_x");
    // Five Backspaces erase the five characters of "ghp_x", leaving the token empty.
    for (int i = 0; i < 5; ++i) hit(code(KeyCode::Backspace));
    hit(code(KeyCode::Tab));  // nothing past the last field
    EXPECT_EQ(app().admin_form_field, 4u);
    hit(code(KeyCode::Enter));

    // No branch was sent, and the message names telmoro-sync; the empty optional fields go out as
    // empty strings.
    EXPECT_EQ(admin_message(), "Created: org/c (branch: telmoro-sync)");
    EXPECT_FALSE(app().admin_form_open);
    const auto sent = last_request<telmoro::v1::CreateRepoRequest>(kCreate);
    EXPECT_EQ(sent.url(), "https://github.com/org/c");
    EXPECT_EQ(sent.display_name(), "C");
    EXPECT_EQ(sent.sync_branch(), "");
    EXPECT_EQ(sent.pat(), "");
}

TEST_F(AdminKeysTest, AddWithAPatAndBlankNameSendsThemAsTyped) {
    hit(ch('a'));
    // The form is filled directly, including texts that consist only of spaces.
    app().admin_form = AdminForm{"https://github.com/org/c", " ", "dev", "i.jsonl", " tok "};
    hit(code(KeyCode::Enter));
    EXPECT_EQ(admin_message(), "Created: org/c (branch: dev)");
    const auto sent = last_request<telmoro::v1::CreateRepoRequest>(kCreate);
    EXPECT_EQ(sent.display_name(), " ");
    EXPECT_EQ(sent.pat(), " tok ");
    EXPECT_EQ(sent.jsonl_filename(), "i.jsonl");
    // The token is gone with the form; the other texts stay until a or e.
    EXPECT_EQ(app().admin_form.pat, "");
    EXPECT_EQ(app().admin_form.sync_branch, "dev");
}

TEST_F(AdminKeysTest, CreateAndUpdateFailuresKeepTheFormOpen) {
    hit(ch('a'));
    // org/a already exists, so CreateRepo fails. The token stays in the open form, but it must not
    // appear in the error text.
    app().admin_form = AdminForm{"https://github.com/org/a", "dup", "", "", "secret"};
    hit(code(KeyCode::Enter));
    EXPECT_TRUE(app().error.value_or("").starts_with("Create failed: "))
        << app().error.value_or("");
    EXPECT_TRUE(app().admin_form_open);
    EXPECT_EQ(app().admin_form.pat, "secret");
    EXPECT_EQ(app().error->find("secret"), std::string::npos);
    // Esc closes the form and drops the token.
    hit(code(KeyCode::Esc));
    EXPECT_EQ(app().admin_form.pat, "");

    server().fail_method(kUpdate, 13, "down");
    // e opens the first row, org/a, for editing, and the failing UpdateRepo keeps the form open.
    hit(ch('e'));
    hit(code(KeyCode::Enter));
    EXPECT_TRUE(app().error.value_or("").starts_with("Update failed: "))
        << app().error.value_or("");
    EXPECT_TRUE(app().admin_form_open);
}

TEST_F(AdminKeysTest, EditReachesOnlyNameBranchAndFile) {
    hit(code(KeyCode::Down));
    // Editing starts on field 1; the URL in field 0 is shown but cannot be reached.
    hit(ch('e'));
    ASSERT_TRUE(app().admin_form_open);
    EXPECT_EQ(app().admin_edit_id, b_);
    EXPECT_EQ(app().admin_form.url, "org/b");
    EXPECT_EQ(app().admin_form.display_name, "Repo B");
    EXPECT_EQ(app().admin_form_field, 1u);
    // At field 1, Up and BackTab go no further.
    hit(code(KeyCode::Up));
    hit(code(KeyCode::BackTab));
    EXPECT_EQ(app().admin_form_field, 1u);
    // Four Downs from field 1 stop at field 3, so the token field 4 cannot be reached while
    // editing.
    for (int i = 0; i < 4; ++i) hit(code(KeyCode::Down));
    EXPECT_EQ(app().admin_form_field, 3u);
    // Field 3 takes text; field 0 and the token never do.
    enter_text("x");
    EXPECT_EQ(app().admin_form.url, "org/b");
    EXPECT_EQ(app().admin_form.pat, "");
    // Only the appended x is checked, not what the field held before.
    EXPECT_TRUE(app().admin_form.jsonl_filename.ends_with("x"));

    // An emptied display name is not sent, so the server keeps it.
    app().admin_form.display_name.clear();
    app().admin_form.sync_branch = "next";
    hit(code(KeyCode::Enter));
    EXPECT_EQ(admin_message(), "Updated: org/b");
    const auto sent = last_request<telmoro::v1::UpdateRepoRequest>(kUpdate);
    EXPECT_EQ(sent.id(), b_);
    // The request carries an empty display_name. The server keeps "Repo B" but takes the new
    // branch.
    EXPECT_EQ(sent.display_name(), "");
    EXPECT_EQ(on_server(b_).display_name, "Repo B");
    EXPECT_EQ(on_server(b_).sync_branch, "next");
}

TEST_F(AdminKeysTest, FormTextsAfterEscAreReplacedByTheNextOpening) {
    hit(ch('a'));
    enter_text("u");
    // Esc closes the form but keeps its texts. The next a empties them, and e fills them from the
    // selected row.
    hit(code(KeyCode::Esc));
    EXPECT_EQ(app().admin_form.url, "u");
    hit(ch('a'));
    EXPECT_EQ(app().admin_form.url, "");
    hit(code(KeyCode::Esc));
    hit(code(KeyCode::Down));
    hit(ch('e'));
    EXPECT_EQ(app().admin_form.url, "org/b");
}

TEST_F(AdminKeysTest, SubmitWithoutAServerDoesNothing) {
    hit(ch('a'));
    app().admin_form = AdminForm{"https://github.com/org/c", "C", "", "", ""};
    // With no clients, Enter sends nothing and sets no message or error, and the form stays open.
    app().clients.clear();
    hit(code(KeyCode::Enter));
    EXPECT_TRUE(app().admin_form_open);
    EXPECT_FALSE(app().admin_message);
    EXPECT_FALSE(app().error);
    EXPECT_TRUE(server().calls().empty());
}

TEST_F(AdminKeysTest, LeavingEmptiesTheList) {
    app().admin_message = "x";
    // Esc leaves Admin for the dashboard and drops both the list and the message.
    hit(code(KeyCode::Esc));
    EXPECT_TRUE(app().view.is_dashboard());
    EXPECT_TRUE(app().admin_repos.empty());
    EXPECT_FALSE(app().admin_message);
}

}  // namespace
}  // namespace telmoro::tui::testing
