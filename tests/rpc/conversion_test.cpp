// issue_from_proto, and the HTTP GET that discovery is built on.
#include <gtest/gtest.h>

#include "net/issue_from_proto.hpp"
#include "net/network.hpp"
#include "server/discovery_http.hpp"

namespace telmoro {
namespace {

// The summary sets every field. In the expected issue, status "in progress" becomes "in_progress",
// priority "P1" becomes "1" and owner is empty. `children` is set on the summary but left unset on
// the expected issue, so the equality fails if the conversion carries it over.
TEST(IssueFromProto, CopiesNormalisesAndDropsWhatTheServerDoesNotSend) {
    rpc::IssueSummary s;
    s.id = "a-1";
    s.title = "Title";
    s.description = "Body";
    s.status = "in progress";
    s.priority = "P1";
    s.issue_type = "bug";
    s.assignee = "ann";
    s.labels = {"x", "y"};
    s.parent_id = "a-0";
    s.blocked_by = {"a-2"};
    s.blocks = {"a-3"};
    s.children = {"a-4"};
    s.relates_to = {"a-5"};
    s.created_at = "2026-01-01T00:00:00Z";
    s.updated_at = "2026-01-02T00:00:00Z";
    s.comments = {{"c1", "a-1", "bob", "hi", "2026-01-03T00:00:00Z"}};
    s.implementation = "notes";

    issues::Issue expected;
    expected.id = "a-1";
    expected.title = "Title";
    expected.description = "Body";
    expected.status = "in_progress";
    expected.priority = "1";
    expected.issue_type = "bug";
    expected.assignee = "ann";
    expected.owner = "";
    expected.labels = {"x", "y"};
    expected.parent_id = "a-0";
    expected.blocked_by = {"a-2"};
    expected.blocks = {"a-3"};
    expected.relates_to = {"a-5"};
    expected.created_at = "2026-01-01T00:00:00Z";
    expected.updated_at = "2026-01-02T00:00:00Z";
    expected.comments = {{"c1", "a-1", "bob", "hi", "2026-01-03T00:00:00Z"}};
    expected.implementation = "notes";
    EXPECT_EQ(issues::issue_from_proto(s), expected);

    // Unset fields read as empty, with the stored defaults of the reader.
    const issues::Issue empty = issues::issue_from_proto(rpc::IssueSummary{});
    // An all-default summary gives status "open" and priority "2", not empty strings.
    EXPECT_EQ(empty.status, "open");
    EXPECT_EQ(empty.priority, "2");
}

// `http_get` returns a value for any HTTP answer, including 404, and carries the status and body
// unchanged. It returns an error only when the URL is not fetched or no connection is made.
TEST(HttpGet, AnyAnswerIsASuccessAndOnlyHttpSchemesAreFetched) {
    test::DiscoveryServer server("{\"grpc_url\":\"x\"}", 404);
    auto reply = rpc::http_get(server.url() + "/api/discovery");
    ASSERT_TRUE(reply.has_value()) << reply.error().message();
    EXPECT_EQ(reply->status, 404);
    EXPECT_EQ(reply->body, "{\"grpc_url\":\"x\"}");

    // A non-HTTP scheme is refused rather than read from disk.
    EXPECT_FALSE(rpc::http_get("file:///etc/hostname").has_value());
    // The test relies on nothing listening on loopback port 1, so the connection fails.
    EXPECT_FALSE(rpc::http_get("http://127.0.0.1:1/").has_value());
}

}  // namespace
}  // namespace telmoro
