// Manual pages: roff escaping, the page layout, and the 60 pages of the real
// tree checked with mandoc and man.
#include "cli/manpage.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "cli/cli.hpp"
#include "commands/completion_manpages.hpp"
#include "shell_harness.hpp"
#include "util/process.hpp"

namespace telmoro::test {
namespace {

namespace fs = std::filesystem;

// Tests roff escaping and the layout of single pages rendered with render_manpage, then writes the
// whole tree with commands::run_manpages into scratch directories. The written pages are checked
// by count and name, linted with mandoc and rendered with man. Page names join the command path
// with dashes and add .1, and hidden commands and help get no page, as the expected names show.
// slurp, page_names and titled are small helpers: a whole-file binary read, a sorted list of file
// names, and metadata carrying only a title.
std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<std::string> page_names(const fs::path& dir) {
    std::vector<std::string> out;
    // The names are sorted so that std::binary_search can look them up.
    for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

cli::ManpageMeta titled(std::string title) {
    cli::ManpageMeta meta;
    meta.title = std::move(title);
    return meta;
}

// Dashes become \-, a backslash becomes \e, and a leading dot or quote gets \& in front so roff
// does not read the line as a request. Dots and quotes in the middle of a line are left alone.
// Non-ASCII text becomes a \[u....] escape, and empty input stays empty.
TEST(RoffEscape, GuardsEverythingRoffWouldRead) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"plain text", "plain text"},
        {"--blocked-by", "\\-\\-blocked\\-by"},
        {"back\\slash", "back\\eslash"},
        {".starts with a dot", "\\&.starts with a dot"},
        {"'starts with a quote", "\\&'starts with a quote"},
        {"mid.dle and it's", "mid.dle and it's"},
        {"NOT closed \xE2\x80\x94 use `close`", "NOT closed \\[u2014] use `close`"},
        {"", ""},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(cli::roff_escape(in), out) << in;
}

// The .TH line carries the title, section 1, an empty date and the source. The root page has
// VERSION and SUBCOMMANDS sections, and neither the hidden manpages command nor a help page is
// mentioned.
TEST(Manpage, HeaderNamesTheCommandAloneAndTheSource) {
    const cli::CommandDef root = cli::Cli::command();
    cli::ManpageMeta meta;
    meta.title = "telmoro";
    meta.source = "telmoro 0.1.0 (dirty)";
    const std::string page = cli::render_manpage(root, {"telmoro"}, meta);
    EXPECT_TRUE(page.starts_with(".TH \"telmoro\" \"1\" \"\" \"telmoro 0.1.0 (dirty)\" \"\"\n"));
    EXPECT_NE(page.find("\n.SH VERSION\n0.1.0 (dirty)\n"), std::string::npos);
    EXPECT_NE(page.find("\n.SH SUBCOMMANDS\n"), std::string::npos);
    EXPECT_EQ(page.find("manpages"), std::string::npos);  // hidden
    EXPECT_EQ(page.find("telmoro\\-help"), std::string::npos);
    // Every option with its value name and environment variable.
    EXPECT_NE(page.find(".TP\n\\fB\\-\\-server\\fR <\\fISERVER\\fR>\n"
                        "Server alias or URL (overrides active server for this command)\n"
                        ".br\nMay also be specified with the \\fBTELMORO_URL\\fR environment "
                        "variable.\n"),
              std::string::npos);
}

TEST(Manpage, OptionsShowDefaultsAndPossibleValues) {
    const cli::CommandDef root = cli::Cli::command();
    // Walks the path by name. A name with no match leaves c at its parent instead of failing.
    auto find = [&](std::initializer_list<std::string> path) {
        const cli::CommandDef* c = &root;
        for (const std::string& name : path)
            for (const cli::CommandDef& s : c->subcommands)
                if (s.name == name) c = &s;
        return c;
    };
    const std::string dep_add =
        cli::render_manpage(*find({"dep", "add"}), {"telmoro", "dep", "add"}, titled("add"));
    EXPECT_NE(dep_add.find("\\fB\\-\\-type\\fR <\\fIDEP_TYPE\\fR>\n"
                           "Dependency type: blocks (default), related\n.br\n[default: blocks]\n"),
              std::string::npos);
    // Subcommand pages have a SYNOPSIS section but no VERSION section.
    EXPECT_NE(dep_add.find(".SH SYNOPSIS\n"), std::string::npos);
    EXPECT_EQ(dep_add.find(".SH VERSION"), std::string::npos);

    const std::string update =
        cli::render_manpage(*find({"admin", "repos", "update"}),
                            {"telmoro", "admin", "repos", "update"}, titled("update"));
    EXPECT_NE(update.find("\\fB\\-\\-enabled\\fR <\\fIENABLED\\fR>\nEnable/disable\n"
                          ".br\n[possible values: true, false]\n"),
              std::string::npos);
    EXPECT_NE(update.find(".SH NAME\ntelmoro\\-admin\\-repos\\-update \\- Update a repository\n"),
              std::string::npos);
}

TEST(Manpages, WritesSixtyPagesThatLintClean) {
    ScratchDir tmp;
    // The output directory's parents do not exist yet, so run_manpages has to create the whole
    // chain.
    const fs::path out = tmp.path() / "a" / "b" / "out";  // parents missing too
    ASSERT_TRUE(commands::run_manpages(out).has_value());

    const std::vector<std::string> pages = page_names(out);
    EXPECT_EQ(pages.size(), 60u);
    for (const std::string want :
         {"telmoro.1", "telmoro-create.1", "telmoro-dep-list.1", "telmoro-comment-add.1",
          "telmoro-admin-repos-set-pat.1", "telmoro-migrate-morsk.1", "telmoro-config-issue-url.1"})
        EXPECT_TRUE(std::binary_search(pages.begin(), pages.end(), want)) << want;
    // No page name may contain help or manpages.
    for (const std::string& p : pages) {
        EXPECT_EQ(p.find("help"), std::string::npos) << p;
        EXPECT_EQ(p.find("manpages"), std::string::npos) << p;
    }

    // The lower-case title and the empty date are the only remarks allowed.
    for (const std::string& p : pages) {
        // Every lint line must be one of the two accepted remarks, and each must appear exactly
        // once per page. Any other line fails the page.
        const auto r = util::run_process({"mandoc", "-T", "lint", "-W", "all", (out / p).string()});
        ASSERT_TRUE(r.has_value());
        std::istringstream lines(r->stdout_text + r->stderr_text);
        std::string line;
        int title = 0, date = 0;
        while (std::getline(lines, line)) {
            if (line.find("STYLE: lower case character in document title") != std::string::npos)
                ++title;
            else if (line.find("WARNING: missing date") != std::string::npos)
                ++date;
            else
                ADD_FAILURE() << p << ": " << line;
        }
        EXPECT_EQ(title, 1) << p;
        EXPECT_EQ(date, 1) << p;
    }
}

TEST(Manpages, ManRendersTheOptionsOfCreate) {
    ScratchDir tmp;
    ASSERT_TRUE(commands::run_manpages(tmp.path()).has_value());
    util::ProcessOptions opts;
    // A fixed MANWIDTH keeps the line breaks predictable for the substring checks, and cat as the
    // pager stops man from waiting for input.
    opts.extra_env = {"MANWIDTH=80", "MANPAGER=cat", "PAGER=cat"};
    const auto r =
        util::run_process({"man", "-l", (tmp.path() / "telmoro-create.1").string()}, opts);
    ASSERT_TRUE(r.has_value());
    ASSERT_EQ(r->exit_code, 0) << r->stderr_text;
    const std::string& text = r->stdout_text;
    for (const std::string want :
         {"telmoro-create - Create a new issue", "-t, --title-flag <TITLE_FLAG>",
          "-p, --priority <PRIORITY>", "Priority: 0-4 or P0-P4 (default: 2)",
          "--blocked-by <BLOCKED_BY>", "Comma-separated blocking issue IDs", "-h, --help"})
        EXPECT_NE(text.find(want), std::string::npos) << want << "\n" << text;
}

TEST(Manpages, RunningAgainReplacesThePages) {
    ScratchDir tmp;
    ASSERT_TRUE(commands::run_manpages(tmp.path()).has_value());
    const std::string first = slurp(tmp.path() / "telmoro-dep-list.1");
    // The page is overwritten with stale text. A second run must restore exactly the first
    // content.
    std::ofstream(tmp.path() / "telmoro-dep-list.1") << "stale\n";
    ASSERT_TRUE(commands::run_manpages(tmp.path()).has_value());
    EXPECT_EQ(slurp(tmp.path() / "telmoro-dep-list.1"), first);
    EXPECT_EQ(page_names(tmp.path()).size(), 60u);  // no temporary files left behind
}

// A regular file in the directory's place gives the "File exists" error, and a path below that
// file gives "Not a directory". Both messages carry the system error number in parentheses.
TEST(Manpages, ARegularFileAsDirectoryFailsWithTheSystemMessage) {
    ScratchDir tmp;
    std::ofstream(tmp.path() / "file") << "x";
    const auto r = commands::run_manpages(tmp.path() / "file");
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message(), "File exists (os error 17)");
    const auto below = commands::run_manpages(tmp.path() / "file" / "sub");
    ASSERT_FALSE(below.has_value());
    EXPECT_EQ(below.error().message(), "Not a directory (os error 20)");
}

}  // namespace
}  // namespace telmoro::test
