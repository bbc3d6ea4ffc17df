/*
 * Tests discover_grpc_url with the HTTP GET passed in as a callable: the address it requests, how
 * it reads grpc_url from the JSON answer, and its errors when the request fails or the address has
 * no scheme.
 */
#include "config/discovery.hpp"

#include <gtest/gtest.h>

namespace telmoro::refresh {
namespace {

// Answers every GET with `body` (status 404 on purpose: it is not looked at)
// and remembers the address asked for.
struct FakeGet {
    std::string body;
    // Must point at a string that outlives each call.
    std::string* asked;
    Result<rpc::HttpResponse> operator()(std::string_view url) const {
        *asked = std::string(url);
        return rpc::HttpResponse{404, body};
    }
};

// Trailing slashes of the server are dropped before "/api/discovery" is added, and the status code
// plays no part. grpc_url is returned as is, blanks included. An empty value, a non-string, a
// missing key and a non-object all give the same error, while a body that is not JSON gives
// another.
TEST(Discovery, AnswersAndErrors) {
    struct Case {
        const char* body;
        const char* result;  // the gRPC address, or the error
        bool ok;
    };
    const Case cases[] = {
        {R"({"grpc_url":"https://grpc.example:443","other":1})", "https://grpc.example:443", true},
        {R"({"grpc_url":" x "})", " x ", true},
        {R"({"grpc_url":""})", "Server did not provide a gRPC URL", false},
        {R"({"grpc_url":5})", "Server did not provide a gRPC URL", false},
        {R"({})", "Server did not provide a gRPC URL", false},
        {R"(["grpc_url"])", "Server did not provide a gRPC URL", false},
        {"<html>Not Found</html>", "Invalid response from discovery endpoint", false},
    };
    for (const auto& c : cases) {
        std::string asked;
        auto r = discover_grpc_url("https://s.example//", FakeGet{c.body, &asked});
        EXPECT_EQ(asked, "https://s.example/api/discovery");
        if (c.ok) {
            ASSERT_TRUE(r.has_value()) << c.body;
            EXPECT_EQ(*r, c.result);
        } else {
            ASSERT_FALSE(r.has_value()) << c.body;
            EXPECT_EQ(r.error().message(), c.result);
        }
    }
}

// The failed GET becomes a cause: the top message is discovery's own, and the client's text is the
// only cause.
TEST(Discovery, UnreachableCarriesTheClientErrorAsCause) {
    auto r = discover_grpc_url("http://127.0.0.1:1", [](std::string_view) -> Result<rpc::HttpResponse> {
        return fail("Couldn't connect to server");
    });
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message(), "Failed to reach server for gRPC URL discovery");
    EXPECT_EQ(r.error().causes(), std::vector<std::string>{"Couldn't connect to server"});
}

// With no scheme, the same "failed to reach" error is returned, and the getter is never called.
TEST(Discovery, AddressWithoutSchemeIsNeverRequested) {
    bool called = false;
    auto r = discover_grpc_url("example.com", [&](std::string_view) -> Result<rpc::HttpResponse> {
        called = true;
        return rpc::HttpResponse{200, R"({"grpc_url":"x"})"};
    });
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message(), "Failed to reach server for gRPC URL discovery");
    EXPECT_FALSE(called);
}

}  // namespace
}  // namespace telmoro::refresh
