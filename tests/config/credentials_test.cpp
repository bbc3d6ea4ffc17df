/*
 * Tests the per-server credential files "<alias>.credentials.json" in the config directory: the
 * exact JSON written and its mode, loading when no file exists, the require_credentials messages,
 * clearing, the JSON parser's error texts, refusal of unsafe aliases, and the legacy TOML form.
 * load_credentials returns a Result holding an optional, so a missing file is a success with no
 * value.
 */
#include "config/credentials.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "temp_home.hpp"

namespace telmoro::config {
namespace {

class CredentialsTest : public test::TempHomeTest {
protected:
    std::filesystem::path file(const std::string& alias) const {
        return dir() / (alias + ".credentials.json");
    }
};

// The older 0644 file shows the mode is reset to 0600. In the expected text, the quote and newline
// are escaped, the negative expires_at is written as is, and nothing follows the closing brace.
TEST_F(CredentialsTest, SavesExactTextWithOwnerOnlyMode) {
    write(file("work"), "old");
    ASSERT_EQ(::chmod(file("work").c_str(), 0644), 0);
    const Credentials c{"acc\"ess\n", "ref", -5, 7};
    ASSERT_TRUE(save_credentials("work", c).has_value());
    EXPECT_EQ(read(file("work")),
              "{\n"
              "  \"access_token\": \"acc\\\"ess\\n\",\n"
              "  \"refresh_token\": \"ref\",\n"
              "  \"expires_at\": -5,\n"
              "  \"session_id\": 7\n"
              "}");
    EXPECT_EQ(mode_of(file("work")), 0600u);
    auto back = load_credentials("work");
    ASSERT_TRUE(back.has_value());
    ASSERT_TRUE(back->has_value());
    EXPECT_EQ(**back, c);
}

TEST_F(CredentialsTest, MissingFileAndRequireTexts) {
    auto none = load_credentials("work");
    ASSERT_TRUE(none.has_value());
    EXPECT_FALSE(none->has_value());

    auto r = require_credentials("work");
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message(),
              "Not logged in on server 'work'. Run `telmoro login --server work` first.");

    ::setenv("HOME", "/nonexistent/should-not-be-touched", 1);
    auto empty = require_credentials("");
    ASSERT_FALSE(empty.has_value());
    EXPECT_EQ(empty.error().message(), "No active server configured. Run `telmoro login` first.");
}

// Clearing is idempotent: the second call, with no file left, still succeeds.
TEST_F(CredentialsTest, ClearTwiceSucceeds) {
    ASSERT_TRUE(save_credentials("a", {"x", "y", 1, 2}).has_value());
    EXPECT_TRUE(clear_credentials("a").has_value());
    EXPECT_FALSE(std::filesystem::exists(file("a")));
    EXPECT_TRUE(clear_credentials("a").has_value());
}

// Unknown keys are skipped, even ones whose values are not scalars.
TEST_F(CredentialsTest, ExtraKeysAreIgnored) {
    write(file("a"),
          R"({"access_token":"x","refresh_token":"y","expires_at":1,"session_id":2,"more":[1]})");
    auto r = load_credentials("a");
    ASSERT_TRUE(r.has_value()) << r.error().message();
    EXPECT_EQ(**r, (Credentials{"x", "y", 1, 2}));
}

// Each message names the fault and gives a line and column, but it must never quote a value; the
// "SECRET" search checks this. 9223372036854775808 is one past INT64_MAX, so it is a type error,
// while both int64 extremes load.
TEST(CredentialsParse, ErrorsNameTheProblemAndPlaceWithoutQuotingContent) {
    struct Case {
        const char* text;
        const char* message;
    };
    const Case cases[] = {
        {"{\n  \"access_token\": \"SECRET\",\n  \"refresh_token\": \"SECRET\",\n  \"expires_at\": 1\n}",
         "missing field `session_id` at line 5 column 1"},
        {"{\"access_token\": SECRETX}", "invalid JSON at line 1 column 18"},
        {"", "invalid JSON at line 1 column 1"},
        {"[\"SECRET\"]", "invalid type: expected struct Credentials at line 1 column 1"},
        {"{\"access_token\":\"a\",\"refresh_token\":\"b\",\n\"expires_at\":\"SECRET\",\"session_id\":1}",
         "invalid type for field `expires_at`: expected a 64-bit signed integer at line 2 column 14"},
        {"{\"access_token\":1,\"refresh_token\":\"b\",\"expires_at\":1,\"session_id\":1}",
         "invalid type for field `access_token`: expected a string at line 1 column 17"},
        {"{\"access_token\":\"a\",\"refresh_token\":\"b\",\"expires_at\":1,\"session_id\":9223372036854775808}",
         "invalid type for field `session_id`: expected a 64-bit signed integer at line 1 column 69"},
    };
    for (const auto& c : cases) {
        auto r = parse_credentials_json(c.text);
        ASSERT_FALSE(r.has_value()) << c.text;
        EXPECT_EQ(r.error().message(), c.message) << c.text;
        EXPECT_EQ(r.error().message().find("SECRET"), std::string::npos);
    }
    auto ok = parse_credentials_json(
        R"({"access_token":"a","refresh_token":"b","expires_at":-9223372036854775808,"session_id":9223372036854775807})");
    ASSERT_TRUE(ok.has_value());
    EXPECT_EQ(ok->expires_at, INT64_MIN);
    EXPECT_EQ(ok->session_id, INT64_MAX);
}

TEST_F(CredentialsTest, InvalidAliasIsRefusedForWritesAndHasNoFile) {
    // "x\0y" is built with a length of 3 so that the NUL stays inside the alias. A refused alias
    // is quoted in the save error, counts as having no file when loaded, and clears without error.
    for (const std::string& alias : {std::string("../evil"), std::string("a/b"), std::string("x\0y", 3)}) {
        auto saved = save_credentials(alias, {"a", "b", 1, 2});
        ASSERT_FALSE(saved.has_value());
        EXPECT_EQ(saved.error().message(), "Invalid server alias '" + alias + "'.");
        auto loaded = load_credentials(alias);
        ASSERT_TRUE(loaded.has_value());
        EXPECT_FALSE(loaded->has_value());
        EXPECT_TRUE(clear_credentials(alias).has_value());
    }
    // Nothing was written outside the configuration directory.
    EXPECT_FALSE(std::filesystem::exists(dir().parent_path() / "evil.credentials.json"));
}

// The legacy TOML form ignores extra keys. A missing key is reported without any position, and an
// unterminated string fails.
TEST(CredentialsToml, ReadsLegacyKeys) {
    auto ok = parse_credentials_toml(
        "access_token = \"a\"\nrefresh_token = \"b\"\nexpires_at = 10\nsession_id = 3\nother = 1\n");
    ASSERT_TRUE(ok.has_value());
    EXPECT_EQ(*ok, (Credentials{"a", "b", 10, 3}));
    auto missing = parse_credentials_toml("access_token = \"a\"\nrefresh_token = \"b\"\nexpires_at = 10\n");
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().message(), "missing field `session_id`");
    EXPECT_FALSE(parse_credentials_toml("access_token = \"SECRET").has_value());
}

}  // namespace
}  // namespace telmoro::config
