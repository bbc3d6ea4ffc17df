/*
 * Tests the configuration file: what loading does when the file is absent, the exact TOML text
 * save_config writes and how it reads back, quoting and escaping, the file mode after saving, and
 * how the lenient loader chooses between the current format, the legacy one and an unreadable
 * file. It also covers derive_alias and the MultiConfig helpers. The file tests run under
 * TempHomeTest, and config.toml sits in its dir().
 */
#include "config/config.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "temp_home.hpp"

namespace telmoro::config {
namespace {

using test::TempHomeTest;

class ConfigFileTest : public TempHomeTest {
protected:
    std::filesystem::path file() const { return dir() / "config.toml"; }
    void put(const std::string& text) { write(file(), text); }
};

// Loading must not create the file. The lenient loader reports ConfigNotFound, the strict loader
// yields an empty MultiConfig, and afterwards only the directory exists.
TEST_F(ConfigFileTest, MissingFileIsNotFoundAndStaysMissing) {
    auto lenient = load_config_lenient();
    ASSERT_TRUE(lenient.has_value());
    EXPECT_TRUE(std::holds_alternative<ConfigNotFound>(*lenient));
    auto loaded = load_config();
    ASSERT_TRUE(loaded.has_value());
    EXPECT_EQ(*loaded, MultiConfig{});
    EXPECT_FALSE(std::filesystem::exists(file()));
    EXPECT_TRUE(std::filesystem::is_directory(dir()));
}

// Servers are written in alias order, home before work, whatever the insertion order. Each one
// becomes its own table after version and active, and all three keys are written even when empty.
TEST_F(ConfigFileTest, SavesExactText) {
    MultiConfig config;
    config.active = "work";
    config.servers["work"] = {"https://work.example.com", "https://grpc.work.example.com", ""};
    config.servers["home"] = {"http://localhost:8080", "", ""};
    ASSERT_TRUE(save_config(config).has_value());
    EXPECT_EQ(read(file()),
              "version = 2\n"
              "active = \"work\"\n"
              "\n"
              "[servers.home]\n"
              "server_url = \"http://localhost:8080\"\n"
              "grpc_url = \"\"\n"
              "web_url = \"\"\n"
              "\n"
              "[servers.work]\n"
              "server_url = \"https://work.example.com\"\n"
              "grpc_url = \"https://grpc.work.example.com\"\n"
              "web_url = \"\"\n");
    auto back = load_config();
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, config);
}

// Even with no servers, an empty [servers] table is written, and the lenient loader then reads the
// file back as a MultiConfig.
TEST_F(ConfigFileTest, NoServersWritesEmptyTableAndReadsBack) {
    ASSERT_TRUE(save_config(MultiConfig{}).has_value());
    EXPECT_EQ(read(file()), "version = 2\nactive = \"\"\n\n[servers]\n");
    auto back = load_config_lenient();
    ASSERT_TRUE(back.has_value());
    ASSERT_TRUE(std::holds_alternative<MultiConfig>(*back));
    EXPECT_TRUE(std::get<MultiConfig>(*back).servers.empty());
}

// Aliases containing a dot, or that are empty, must be written as quoted keys. Values with a
// quote, a backslash, a tab, DEL and non-ASCII text must survive both escaping and unescaping.
TEST_F(ConfigFileTest, QuotedKeysAndEscapedValuesRoundTrip) {
    MultiConfig config;
    config.active = "a.b";
    config.servers["a.b"] = {"https://x", "", ""};
    config.servers["with space"] = {"q\"uote\\back\ttab\x7f", "", "é"};
    config.servers[""] = {"https://empty", "", ""};
    ASSERT_TRUE(save_config(config).has_value());
    const std::string text = read(file());
    EXPECT_NE(text.find("[servers.\"a.b\"]\n"), std::string::npos);
    EXPECT_NE(text.find("[servers.\"\"]\n"), std::string::npos);
    auto back = load_config();
    ASSERT_TRUE(back.has_value()) << back.error().message();
    EXPECT_EQ(*back, config);
}

TEST_F(ConfigFileTest, SavedFileIsOwnerOnlyEvenOverWiderFile) {
    put("version = 2\nactive = \"\"\n[servers]\n");
    ASSERT_EQ(::chmod(file().c_str(), 0644), 0);
    ASSERT_TRUE(save_config(MultiConfig{}).has_value());
    // The 0600 mode is set by the save itself rather than kept from the older 0644 file.
    EXPECT_EQ(mode_of(file()), 0600u);
    // No temporary file is left beside it.
    int files = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir())) ++files;
    EXPECT_EQ(files, 1);
}

// One lenient-loader case: the file text, which of the three outcomes is expected, and the
// server_url to compare against.
struct LenientCase {
    const char* name;
    const char* text;
    enum { V1, V2, Unparsable } expect;
    const char* server_url;  // the V1 server_url, or the only V2 server's
};

class LenientReadTest : public ConfigFileTest, public ::testing::WithParamInterface<LenientCase> {};

// Unparsable text gets one fixed message with no causes attached. A V1 result must also make the
// strict loader refuse, with the migrate hint.
TEST_P(LenientReadTest, Decides) {
    const LenientCase& c = GetParam();
    put(c.text);
    auto r = load_config_lenient();
    if (c.expect == LenientCase::Unparsable) {
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error().message(),
                  "Could not parse config.toml \u2014 run 'telmoro migrate config' or delete the "
                  "file to start fresh.");
        EXPECT_TRUE(r.error().causes().empty());
        return;
    }
    ASSERT_TRUE(r.has_value()) << r.error().message();
    if (c.expect == LenientCase::V1) {
        ASSERT_TRUE(std::holds_alternative<LegacyConfig>(*r));
        EXPECT_EQ(std::get<LegacyConfig>(*r).server_url, c.server_url);
        auto strict = load_config();
        ASSERT_FALSE(strict.has_value());
        EXPECT_EQ(strict.error().message(),
                  "Config format outdated (v1). Run 'telmoro migrate config' to upgrade.");
    } else {
        ASSERT_TRUE(std::holds_alternative<MultiConfig>(*r));
        const auto& servers = std::get<MultiConfig>(*r).servers;
        ASSERT_EQ(servers.size(), 1u);
        EXPECT_EQ(servers.begin()->second.server_url, c.server_url);
    }
}

// Empty text counts as V1 with the default URL. A version above 2 with unknown keys still reads as
// V2, and a top-level server_url beside version 1 wins over the tables. A version-2 file with a
// missing or mistyped server field falls back to V1, and so does a negative version. Only text
// that is not TOML, or a top-level server_url of the wrong type, is unparsable.
INSTANTIATE_TEST_SUITE_P(
    Cases, LenientReadTest,
    ::testing::Values(
        LenientCase{"empty", "", LenientCase::V1, "https://telmoro.dev"},
        LenientCase{"legacy", "server_url = \"https://old\"\ngrpc_url = \"g\"\n", LenientCase::V1,
                    "https://old"},
        LenientCase{"version1", "server_url = \"https://top\"\nversion = 1\nactive = \"a\"\n"
                                "[servers.a]\nserver_url = \"https://a\"\n",
                    LenientCase::V1, "https://top"},
        LenientCase{"version3", "version = 3\nactive = \"a\"\nextra = 1\n"
                                "[servers.a]\nserver_url = \"https://a\"\nother = true\n",
                    LenientCase::V2, "https://a"},
        LenientCase{"v2_missing_server_url", "version = 2\nactive = \"a\"\n[servers.a]\ngrpc_url = \"g\"\n",
                    LenientCase::V1, "https://telmoro.dev"},
        LenientCase{"v2_bad_grpc_type", "version = 2\nactive = \"a\"\n[servers.a]\nserver_url = \"s\"\ngrpc_url = 5\n",
                    LenientCase::V1, "https://telmoro.dev"},
        LenientCase{"negative_version", "version = -2\nactive = \"\"\n[servers]\n", LenientCase::V1,
                    "https://telmoro.dev"},
        LenientCase{"not_toml", "server_url = \"unclosed\n", LenientCase::Unparsable, ""},
        LenientCase{"server_url_number", "server_url = 5\n", LenientCase::Unparsable, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// Bad UTF-8 gets its own read error, not the unparsable-config message.
TEST_F(ConfigFileTest, InvalidUtf8IsAReadError) {
    put("server_url = \"\xff\"\n");
    auto r = load_config_lenient();
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message(), "stream did not contain valid UTF-8");
}

TEST(DeriveAlias, Table) {
    const std::pair<const char*, const char*> cases[] = {
        {"https://x.y.z/", "y"},         {"http://localhost:8080", "localhost"},
        {"y.z", "y"},                    {"https://a.b.c.d/path", "c"},
        {"127.0.0.1", "0"},              {"HTTPS://Y.Z", "HTTPS"},
        {"https://https://y.z", "y"},    {"", ""},
        {"https://host.example.com:443///", "example"},
        {"http://https://a.b", "https"},  // https:// is not tried again after http://
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(derive_alias(in), out) << in;
}

// aliases() comes out sorted, "b" before "z". A failed rename must leave the config equal to what
// it was before.
TEST(MultiConfigOps, RenameMovesActiveOnlyWhenItNamedTheOld) {
    MultiConfig c;
    c.active = "a";
    c.servers["a"] = {"https://a", "", ""};
    c.servers["b"] = {"https://b", "", ""};

    MultiConfig moved = c;
    ASSERT_TRUE(moved.rename_server("a", "z").has_value());
    EXPECT_EQ(moved.active, "z");
    EXPECT_EQ(moved.aliases(), (std::vector<std::string>{"b", "z"}));
    EXPECT_EQ(moved.servers["z"].server_url, "https://a");

    MultiConfig other = c;
    ASSERT_TRUE(other.rename_server("b", "c").has_value());
    EXPECT_EQ(other.active, "a");

    MultiConfig same = c;
    ASSERT_TRUE(same.rename_server("a", "a").has_value());
    EXPECT_EQ(same, c);

    MultiConfig missing = c;
    auto r = missing.rename_server("nope", "x");
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message(), "Server 'nope' not found");
    EXPECT_EQ(missing, c);
}

// With no servers, the lookup fails and names the empty alias. get_server_mut returns a pointer
// into servers, so a write through it changes the stored entry; an unknown alias gives nullptr.
TEST(MultiConfigOps, ActiveServerLookup) {
    MultiConfig c;
    auto none = c.active_server();
    ASSERT_FALSE(none.has_value());
    EXPECT_EQ(none.error().message(), "Active server '' not found in config");

    c.servers["a"] = {"https://a", "g", "w"};
    c.active = "a";
    auto found = c.active_server();
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->first, "a");
    EXPECT_EQ(found->second.web_url, "w");

    ASSERT_NE(c.get_server_mut("a"), nullptr);
    c.get_server_mut("a")->grpc_url = "new";
    EXPECT_EQ(c.servers["a"].grpc_url, "new");
    EXPECT_EQ(c.get_server_mut("b"), nullptr);
}

}  // namespace
}  // namespace telmoro::config
