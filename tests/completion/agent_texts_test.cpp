// The `prime` and `onboard` texts: the exact lines, in order, and the
// aligned columns of their checklists and command blocks.
#include "commands/agent_texts.hpp"

#include <gtest/gtest.h>

#include <regex>
#include <sstream>

namespace telmoro::test {
namespace {

// Stdout capture must start before the command runs and be collected right after it. The returned
// Status must hold a value, meaning the command reported success.
std::string captured(Status (*run)()) {
    testing::internal::CaptureStdout();
    const Status s = run();
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(s.has_value());
    return out;
}

// std::getline drops each newline, and a final trailing newline does not produce an empty last
// element, so back() is the last line of text.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) out.push_back(line);
    return out;
}

// Each wanted line appears, after the one before it.
void expect_in_order(const std::vector<std::string>& lines,
                     const std::vector<std::string>& wanted) {
    // at is the index just after the previous match, and each search starts there. Repeated wanted
    // lines, such as the three "```bash" fences, must therefore match distinct, later lines.
    // ASSERT_NE returns only from this helper, so the calling test keeps running.
    std::size_t at = 0;
    for (const std::string& w : wanted) {
        const auto it = std::find(lines.begin() + static_cast<std::ptrdiff_t>(at), lines.end(), w);
        ASSERT_NE(it, lines.end()) << "missing or out of order: " << w;
        at = static_cast<std::size_t>(it - lines.begin()) + 1;
    }
}

// These are a subsequence of the output, not all of it. Checklist items and the contents of the
// command blocks are checked by the alignment tests below.
const std::vector<std::string> kPrimeLines = {
    "# Telmoro Issue Tracking — Agent Workflow Context",
    "> **Context Recovery**: Run `telmoro prime` after compaction, clear, or new session",
    "## Terminology",
    "- **\"issue\" in this project means a telmoro issue**, NOT a GitHub issue",
    "- All issue operations go through `telmoro`, not `gh`",
    "- Issues are stored locally in JSONL format and synced via git",
    "## Session Close Protocol",
    "**CRITICAL**: Before saying \"done\", you MUST:",
    "```",
    "## Core Rules",
    "- **Default**: Use telmoro for ALL task tracking",
    "- **Prohibited**: Do NOT use TodoWrite, TaskCreate, or markdown files for task tracking",
    "- **Workflow**: Create a telmoro issue BEFORE writing code, update status when starting",
    "- Use `--json` for machine-readable output, `--silent` for ID capture",
    "- Priority scale: 0-4 (NOT \"high\"/\"medium\"/\"low\"). 0=critical, 2=default, 4=backlog",
    "## All Commands",
    "### Finding Work",
    "- `telmoro ready` — issues with no open blockers, sorted by priority",
    "- `telmoro list` — all open issues (excludes closed by default)",
    "- `telmoro list --all` — include closed issues",
    "- `telmoro list --status open,blocked` — multi-value filter (OR semantics)",
    "- `telmoro show <id>` — full issue detail",
    "- `telmoro search <query>` — search by ID prefix, title, description",
    "### Creating & Modifying",
    "- `telmoro create \"Title\" --type task --priority 2` — create issue",
    "- `telmoro update <id> --status in_progress` — update fields",
    "- `telmoro update <id> --implementation @plan.md` — set implementation details",
    "- `telmoro close <id>` — close with reason",
    "- `telmoro close <id> --reason \"Done\"` — close with custom reason",
    "- `telmoro reopen <id>` — reopen a closed issue",
    "- `telmoro delete <id> --force` — permanently delete",
    "### Dependencies",
    "- `telmoro dep add <id> <depends-on>` — add blocker (bidirectional)",
    "- `telmoro dep add <id> <related-id> --type related` — add related link",
    "- `telmoro dep remove <id> <other-id>` — remove dependency",
    "- `telmoro dep list <id>` — show dependencies",
    "### Comments",
    "- `telmoro comment add <id> \"text\"` — add comment",
    "- `telmoro comment add <id> @file.md` — comment from file",
    "- `echo \"text\" | telmoro comment add <id> -` — comment from stdin",
    "- `telmoro comment edit <id> <comment-id> \"new text\"` — edit comment",
    "- `telmoro comment delete <id> <comment-id>` — delete comment",
    "- `telmoro comment list <id>` — list comments",
    "### Special Operations",
    "- `telmoro duplicate <id> --of <canonical-id>` — mark as duplicate",
    "- `telmoro supersede <id> --with <new-id>` — mark as superseded",
    "### Sync",
    "- `telmoro sync` — full sync (pull, merge, commit, push)",
    "- `telmoro sync --status` — check sync state",
    "- `telmoro sync --no-push` — sync without pushing (offline work)",
    "### Shell Completion",
    "- `telmoro completion bash|zsh|fish|powershell|nushell`",
    "## Lazy-Loading Pattern",
    "Do NOT memorize JSON schemas. Use `--json` to discover structure at runtime:",
    "- `telmoro show <id> --json` — full issue structure with all fields",
    "- `telmoro comment list <id> --json` — comment structure",
    "- `telmoro list --json | jq '[.[].labels[]] | unique'` — label vocabulary",
    "- `telmoro dep list <id> --json` — dependency structure",
    "- `telmoro list --json | jq '[.[].issue_type] | unique'` — issue types in use",
    "## Implementation Details",
    "- `telmoro update <id> --implementation @implementation.md`",
    "- `telmoro create \"Title\" --implementation \"Step-by-step plan here\"`",
    "## Text Input",
    "## Partial ID Resolution",
    "All commands accept partial IDs: \"5pg\" matches \"telmoro-5pg\" if unambiguous.",
    "## Common Workflows",
    "**Taking / claiming / working on an issue:**",
    "```bash",
    "**Completing work:**",
    "```bash",
    "**Creating dependent work:**",
    "```bash",
};

// These are matched in order as a subsequence; any lines between them are not checked.
const std::vector<std::string> kOnboardLines = {
    "## Issue Tracking",
    "**Quick reference:**",
    "- `telmoro ready` — find unblocked work",
    "- `telmoro create \"Title\" --type task --priority 2` — create issue",
    "- `telmoro update <id> --status in_progress` — **take/claim** an issue (auto-assigns you)",
    "- `telmoro update <id> --description \"Human-readable summary\"` — what the issue is about "
    "(for non-developers)",
    "- `telmoro update <id> --implementation @plan.md` — technical implementation details "
    "(markdown, for developers)",
    "- `telmoro close <id>` — complete work",
    "- `telmoro show <id> --json` — view issue details (JSON for agents)",
    "- `telmoro list --json` — list all open issues (JSON for agents)",
    "- `telmoro sync` — sync with remote (run after every mutation)",
    "```",
    "telmoro close <id>",
    "telmoro sync",
    "git add <files> && git commit -m \"...\"",
    "git push",
    "```",
    "**For agents:** Use `--json` on any command to discover field structure at runtime.",
    "For full workflow details and all commands: `telmoro prime`",
};

TEST(PrimeText, HasEveryExactLineInOrder) {
    // Besides the ordered lines, this requires that the first line is the title, that the output
    // ends with a closing fence followed by a newline, and that no line has trailing spaces.
    const std::string text = captured(commands::run_prime);
    const auto lines = lines_of(text);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), kPrimeLines.front());
    expect_in_order(lines, kPrimeLines);
    EXPECT_EQ(lines.back(), "```");  // closes the last command block
    EXPECT_TRUE(text.ends_with("```\n"));
    for (const std::string& l : lines) EXPECT_FALSE(l.ends_with(" ")) << "[" << l << "]";
}

TEST(PrimeText, ChecklistHasOneColumnForItsPurposes) {
    const auto lines = lines_of(captured(commands::run_prime));
    // Each checklist line reads "[ ] N. command   (purpose)", with the number taken from the
    // step's index plus one.
    const std::vector<std::pair<std::string, std::string>> steps = {
        {"telmoro sync", "push issue changes to remote"},
        {"git add <files>", "stage code changes"},
        {"git commit -m \"...\"", "commit code"},
        {"git push", "push to remote"},
    };
    std::optional<std::size_t> column;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const std::string start = "[ ] " + std::to_string(i + 1) + ". " + steps[i].first + " ";
        const auto it = std::find_if(lines.begin(), lines.end(),
                                     [&](const std::string& l) { return l.starts_with(start); });
        ASSERT_NE(it, lines.end()) << start;
        EXPECT_TRUE(it->ends_with("(" + steps[i].second + ")")) << *it;
        const std::size_t at = it->find('(');
        // start already ends with one space, so this confirms that only blanks separate the
        // command from "(".
        EXPECT_EQ(it->find_first_not_of(' ', start.size()), at) << *it;  // only blanks between
        // The first step fixes the column. If its "(" is at index 40, every later step must be
        // padded so its "(" is also at index 40.
        if (!column) column = at;
        EXPECT_EQ(at, *column) << *it;
    }
}

TEST(PrimeText, WorkflowBlocksAlignTheirComments) {
    const auto lines = lines_of(captured(commands::run_prime));
    const std::vector<std::vector<std::pair<std::string, std::string>>> blocks = {
        {{"telmoro ready", "# find available work"},
         {"telmoro show <id>", "# review details"},
         {"telmoro update <id> --status in_progress",
          "# take it (auto-assigns you via git user.name)"},
         {"telmoro sync", "# push the claim to remote"}},
        {{"telmoro close <id> --reason \"Implemented in abc123\"", ""},
         {"telmoro sync", "# push to remote"}},
        {{"PARENT=$(telmoro create \"Parent task\" --silent)", ""},
         {"CHILD=$(telmoro create \"Child task\" --silent)", ""},
         {"telmoro dep add $CHILD $PARENT", "# child blocked by parent"}},
    };
    // at moves past each block's closing fence, so the next search finds the next "```bash" rather
    // than the same one.
    std::size_t at = 0;
    for (const auto& block : blocks) {
        const auto fence = std::find(lines.begin() + static_cast<std::ptrdiff_t>(at), lines.end(),
                                     std::string("```bash"));
        ASSERT_NE(fence, lines.end());
        std::size_t i = static_cast<std::size_t>(fence - lines.begin()) + 1;
        std::optional<std::size_t> column;
        // Lines with no comment must equal the command exactly, with no trailing padding. For the
        // others, the first non-blank after the command must come later than the command's end (at
        // least one space), and the rest of the line must be the comment.
        for (const auto& [command, comment] : block) {
            ASSERT_LT(i, lines.size());
            const std::string& l = lines[i++];
            ASSERT_TRUE(l.starts_with(command)) << l;
            if (comment.empty()) {
                EXPECT_EQ(l, command);
                continue;
            }
            const std::size_t hash = l.find_first_not_of(' ', command.size());
            EXPECT_GT(hash, command.size()) << l;
            EXPECT_EQ(l.substr(hash), comment);
            // column resets for each block, so the comment column only has to match within one
            // block.
            if (!column) column = hash;
            EXPECT_EQ(hash, *column) << l;
        }
        // The line right after the block's last command must be the closing fence, so any extra
        // line fails the test.
        ASSERT_LT(i, lines.size());
        EXPECT_EQ(lines[i], "```");
        at = i;
    }
}

TEST(OnboardText, HasEveryExactLineAndEndsWithPrime) {
    // The output must start with the section heading and end with the pointer to prime plus a
    // newline. The anchored regex requires a line that begins with the bold "Taking an issue"
    // rule, and a "Completing work" heading must also appear.
    const std::string text = captured(commands::run_onboard);
    const auto lines = lines_of(text);
    expect_in_order(lines, kOnboardLines);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), "## Issue Tracking");
    EXPECT_EQ(lines.back(), "For full workflow details and all commands: `telmoro prime`");
    EXPECT_TRUE(text.ends_with("`telmoro prime`\n"));
    const std::regex taking(
        R"(^\*\*Taking an issue\*\* = `telmoro update <id> --status in_progress` then `telmoro sync`\.)");
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                            [&](const std::string& l) { return std::regex_search(l, taking); }));
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
        return l.starts_with("**Completing work:**");
    }));
}

}  // namespace
}  // namespace telmoro::test
