/*
 * Checks the login helpers. expiry_from_now adds the current Unix time to a lifetime, and
 * login_result_from copies a login response into credentials and addresses. parse_login_method
 * maps method names, and save_login_result updates a server entry and writes the config and the
 * credentials. The save test runs under TempHomeTest, so every file lands in a throwaway HOME and
 * is read back through the config loaders.
 */
#include "config/login.hpp"

#include <limits>

#include <gtest/gtest.h>

#include "temp_home.hpp"
#include "util/time.hpp"

namespace telmoro::auth {
namespace {

TEST(Login, ExpiryFromNowSaturates) {
    constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
    constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
    // At the top the sum pins at the int64 maximum instead of wrapping. At the bottom, adding a
    // positive now to kMin cannot overflow, so the plain sum is expected.
    EXPECT_EQ(expiry_from_now(kMax), kMax);
    EXPECT_EQ(expiry_from_now(kMin + 5), kMin + 5 + util::unix_now());
    EXPECT_EQ(expiry_from_now(kMin), kMin + util::unix_now());
    // Reading the clock before and after the call brackets a possible second tick: for 3600 the
    // result must fall between now + 3600 and the later now + 3600.
    const auto now = util::unix_now();
    const auto got = expiry_from_now(3600);
    EXPECT_GE(got, now + 3600);
    EXPECT_LE(got, util::unix_now() + 3600);
}

TEST(Login, ResultFromResponseKeepsOnlyReportedAddresses) {
    // The empty string turns into an absent grpc_url, while the web address is kept as given.
    rpc::LoginResponse r{"a", "b", 7, 60, "", "https://web"};
    const LoginResult result = login_result_from(r);
    EXPECT_EQ(result.credentials.access_token, "a");
    EXPECT_EQ(result.credentials.refresh_token, "b");
    EXPECT_EQ(result.credentials.session_id, 7);
    EXPECT_FALSE(result.grpc_url.has_value());
    EXPECT_EQ(result.web_url, "https://web");
}

TEST(Login, MethodNamesAndLabel) {
    EXPECT_EQ(parse_login_method("browser").value(), LoginMethod::Browser);
    EXPECT_EQ(parse_login_method("credentials").value(), LoginMethod::Credentials);
    auto bad = parse_login_method("Browser");
    ASSERT_FALSE(bad.has_value());
    EXPECT_EQ(bad.error().message(), "Unknown login method 'Browser'. Use 'browser' or 'credentials'.");
    EXPECT_EQ(default_label().rfind("CLI: ", 0), 0u);
}

class SaveLoginResultTest : public test::TempHomeTest {};

TEST_F(SaveLoginResultTest, UpdatesEntryActiveAndWritesBothFiles) {
    config::MultiConfig c;
    c.active = "other";
    c.servers["other"] = {"https://o", "", ""};
    c.servers["w"] = {"https://old", "grpc-kept", "web-old"};
    // With no gRPC address in the result, the stored "grpc-kept" survives, but the empty web URL
    // overwrites "web-old". The alias also becomes the active one.
    LoginResult result{{"t", "r", 5, 1}, std::nullopt, std::string()};
    ASSERT_TRUE(save_login_result("w", "https://new", result, c).has_value());
    EXPECT_EQ(c.active, "w");
    EXPECT_EQ(c.servers["w"], (config::ServerEntry{"https://new", "grpc-kept", ""}));
    auto back = config::load_config();
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, c);
    auto creds = config::load_credentials("w");
    ASSERT_TRUE(creds.has_value() && creds->has_value());
    EXPECT_EQ(**creds, result.credentials);

    config::MultiConfig untouched = c;
    // The slash makes the alias invalid, and the call fails before touching the config, as the
    // comparison with c afterwards shows.
    auto refused = save_login_result("a/b", "https://x", result, untouched);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().message(), "Invalid server alias 'a/b'.");
    EXPECT_EQ(untouched, c);
}

}  // namespace
}  // namespace telmoro::auth
