// `prime` and `onboard`: the built-in Markdown texts that tell an AI coding
// agent how to work with telmoro in a project.
#include "commands/agent_texts.hpp"

#include <string_view>

#include "util/stdout.hpp"

namespace telmoro::commands {
namespace {

// Holds the two fixed Markdown texts that "prime" and "onboard" print. kPrime is the long workflow
// guide; kOnboard is a shorter snippet that ends by pointing back to "telmoro prime". Both are raw
// string literals with the TXT delimiter, so quotes, backticks, pipes and parentheses in the
// Markdown need no escaping, and both end with a newline. run_prime and run_onboard each write one
// text to standard output unchanged and report success; nothing is read, checked or formatted
// first.
constexpr std::string_view kPrime = R"TXT(# Telmoro Issue Tracking — Agent Workflow Context

> **Context Recovery**: Run `telmoro prime` after compaction, clear, or new session

## Terminology

- **"issue" in this project means a telmoro issue**, NOT a GitHub issue
- All issue operations go through `telmoro`, not `gh`
- Issues are stored locally in JSONL format and synced via git

## Session Close Protocol

**CRITICAL**: Before saying "done", you MUST:

```
[ ] 1. telmoro sync          (push issue changes to remote)
[ ] 2. git add <files>       (stage code changes)
[ ] 3. git commit -m "..."   (commit code)
[ ] 4. git push              (push to remote)
```

## Core Rules

- **Default**: Use telmoro for ALL task tracking
- **Prohibited**: Do NOT use TodoWrite, TaskCreate, or markdown files for task tracking
- **Workflow**: Create a telmoro issue BEFORE writing code, update status when starting
- Use `--json` for machine-readable output, `--silent` for ID capture
- Priority scale: 0-4 (NOT "high"/"medium"/"low"). 0=critical, 2=default, 4=backlog

## All Commands

### Finding Work
- `telmoro ready` — issues with no open blockers, sorted by priority
- `telmoro list` — all open issues (excludes closed by default)
- `telmoro list --all` — include closed issues
- `telmoro list --status open,blocked` — multi-value filter (OR semantics)
- `telmoro show <id>` — full issue detail
- `telmoro search <query>` — search by ID prefix, title, description

### Creating & Modifying
- `telmoro create "Title" --type task --priority 2` — create issue
- `telmoro update <id> --status in_progress` — update fields
- `telmoro update <id> --implementation @plan.md` — set implementation details
- `telmoro close <id>` — close with reason
- `telmoro close <id> --reason "Done"` — close with custom reason
- `telmoro reopen <id>` — reopen a closed issue
- `telmoro delete <id> --force` — permanently delete

### Dependencies
- `telmoro dep add <id> <depends-on>` — add blocker (bidirectional)
- `telmoro dep add <id> <related-id> --type related` — add related link
- `telmoro dep remove <id> <other-id>` — remove dependency
- `telmoro dep list <id>` — show dependencies

### Comments
- `telmoro comment add <id> "text"` — add comment
- `telmoro comment add <id> @file.md` — comment from file
- `echo "text" | telmoro comment add <id> -` — comment from stdin
- `telmoro comment edit <id> <comment-id> "new text"` — edit comment
- `telmoro comment delete <id> <comment-id>` — delete comment
- `telmoro comment list <id>` — list comments

### Special Operations
- `telmoro duplicate <id> --of <canonical-id>` — mark as duplicate
- `telmoro supersede <id> --with <new-id>` — mark as superseded

### Sync
- `telmoro sync` — full sync (pull, merge, commit, push)
- `telmoro sync --status` — check sync state
- `telmoro sync --no-push` — sync without pushing (offline work)

### Shell Completion
- `telmoro completion bash|zsh|fish|powershell|nushell`

## Lazy-Loading Pattern

Do NOT memorize JSON schemas. Use `--json` to discover structure at runtime:

- `telmoro show <id> --json` — full issue structure with all fields
- `telmoro comment list <id> --json` — comment structure
- `telmoro list --json | jq '[.[].labels[]] | unique'` — label vocabulary
- `telmoro dep list <id> --json` — dependency structure
- `telmoro list --json | jq '[.[].issue_type] | unique'` — issue types in use

## Implementation Details

The `--implementation` field holds an issue's implementation details in markdown: technical plans, design decisions and step-by-step instructions.

- `telmoro update <id> --implementation @implementation.md`
- `telmoro create "Title" --implementation "Step-by-step plan here"`
- The web dashboard shows it as a collapsible section, collapsed by default
- In the TUI, Shift+I expands and collapses it

## Text Input

Any text field accepts inline text, a file, or stdin:

- Inline: `--description "short text"`
- From file: `--description @path/to/file.md`
- From stdin: `--description -` (reads until EOF)

## Partial ID Resolution

All commands accept partial IDs: "5pg" matches "telmoro-5pg" if unambiguous.

## Common Workflows

**Taking / claiming / working on an issue:**

When the user says "take", "claim", "work on", or "pick up" an issue, that means:

```bash
telmoro ready                              # find available work
telmoro show <id>                          # review details
telmoro update <id> --status in_progress   # take it (auto-assigns you via git user.name)
telmoro sync                               # push the claim to remote
```

The `--status in_progress` transition sets the assignee field to your local git user.name. You MUST run `telmoro sync` afterwards so the claim is visible in the TUI and the web UI.

**Completing work:**
```bash
telmoro close <id> --reason "Implemented in abc123"
telmoro sync                                          # push to remote
```

**Creating dependent work:**
```bash
PARENT=$(telmoro create "Parent task" --silent)
CHILD=$(telmoro create "Child task" --silent)
telmoro dep add $CHILD $PARENT                    # child blocked by parent
```
)TXT";

// Starts at a second-level heading, unlike kPrime's first-level one. The commands and options it
// quotes, such as --type, --status and --implementation, are plain text: renaming them in the
// command tree does not change this string.
constexpr std::string_view kOnboard = R"TXT(## Issue Tracking

This project uses **telmoro** for issue tracking (not GitHub Issues).
When the user says "issue", they mean a telmoro issue.
Run `telmoro prime` at the start of every session for full workflow context.

**Quick reference:**
- `telmoro ready` — find unblocked work
- `telmoro create "Title" --type task --priority 2` — create issue
- `telmoro update <id> --status in_progress` — **take/claim** an issue (auto-assigns you)
- `telmoro update <id> --description "Human-readable summary"` — what the issue is about (for non-developers)
- `telmoro update <id> --implementation @plan.md` — technical implementation details (markdown, for developers)
- `telmoro close <id>` — complete work
- `telmoro show <id> --json` — view issue details (JSON for agents)
- `telmoro list --json` — list all open issues (JSON for agents)
- `telmoro sync` — sync with remote (run after every mutation)

**Taking an issue** = `telmoro update <id> --status in_progress` then `telmoro sync`.
"Take", "claim", "work on" and "pick up" all mean this. Always sync afterwards so the change is visible in the TUI and the web UI.

**Completing work:** when you commit after finishing an issue, also close it and sync:
```
telmoro close <id>
telmoro sync
git add <files> && git commit -m "..."
git push
```

**For agents:** Use `--json` on any command to discover field structure at runtime.

For full workflow details and all commands: `telmoro prime`
)TXT";

}  // namespace

// Writes the text with no arguments and no conditions, so repeated runs always print the same
// bytes.
Status run_prime() {
    // The whole string_view goes out as is; kPrime is a constant, so nothing is copied or built
    // first.
    util::write_stdout(kPrime);
    // An empty Status means success; any problem inside write_stdout is not reported here.
    return {};
}
// Same shape as run_prime but prints the shorter snippet.
Status run_onboard() {
    // The snippet ends with its own newline, so no separator is added after it.
    util::write_stdout(kOnboard);
    return {};
}

}  // namespace telmoro::commands
