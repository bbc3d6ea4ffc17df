/*
 * Test harness for the completion tests. ScratchDir creates and removes a unique temporary
 * directory. ShellSandbox prepares a working directory holding one directory, sub, and one file,
 * file.jsonl, for path completion, writes scripts at its root, and asks bash, fish or zsh for the
 * completions of a line. Each shell is started through run() with HOME, the XDG directories and
 * ZDOTDIR pointed at the sandbox root, so no user configuration is read. lines_of folds the
 * shell's output into a set of candidates. words_of splits a typed line into words, and walk_tree
 * lists every node of a command tree with its space-joined path.
 */
#include "shell_harness.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <sstream>

#include "util/process.hpp"

namespace telmoro::test {
namespace {

// Drives `_telmoro` the way bash's programmable completion calls it.
constexpr const char* kBashDriver = R"(source "$1"
shift
COMP_WORDS=("$@")
COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
COMP_LINE="${COMP_WORDS[*]}"
COMP_POINT=${#COMP_LINE}
COMPREPLY=()
_telmoro
printf '%s\n' "${COMPREPLY[@]}"
)";

// An interactive zsh in a pseudo-terminal: the script is loaded under
// compinit, `compadd` records every match it is given, and Tab completes.
constexpr const char* kZshDriver = R"(script=$1 line=$2 out=$3
zmodload zsh/zpty || exit 3
: > $out
init=$out.init
cat > $init <<INIT
PROMPT= RPROMPT=
autoload -Uz compinit
compinit -u -d ${(q)out:h}/zcompdump
source ${(q)script}
compadd() {
    if (( \${@[(I)-[OAD]]} )); then builtin compadd "\$@"; return; fi
    local -a __hits
    builtin compadd -O __hits "\$@"
    (( \$#__hits )) && print -rl -- \$__hits >> ${(q)out}
    builtin compadd "\$@"
}
_drive_done() { print -r -- '--done--' >> ${(q)out} }
comppostfuncs=( _drive_done )
bindkey '^I' complete-word
INIT
zpty z zsh -f -i
zpty -w z "source ${(q)init}"
zpty -w -n z "$line"$'\t'
for i in {1..1200}; do  # up to a minute on a loaded machine
    zpty -rt z junk 2>/dev/null
    grep -q -- '--done--' $out && break
    sleep 0.05
done
zpty -d z
grep -q -- '--done--' $out || exit 4
)";

// first_field cuts at the first tab, which drops fish's descriptions. strip_slash drops a trailing
// slash from directory names but keeps a lone "/". Empty lines are skipped, so "sub/\tDirectory"
// gives sub.
Candidates lines_of(const std::string& text, bool strip_slash, bool first_field) {
    Candidates out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (first_field) line = line.substr(0, line.find('\t'));
        if (strip_slash && line.size() > 1 && line.back() == '/') line.pop_back();
        if (!line.empty()) out.insert(line);
    }
    return out;
}

// A shell that cannot start, or that exits non-zero, records a test failure. Only a launch failure
// returns empty output.
util::ProcessOutput run(const std::vector<std::string>& argv, const std::filesystem::path& cwd,
                        const std::filesystem::path& home) {
    util::ProcessOptions opts;
    opts.cwd = cwd;
    opts.extra_env = {"HOME=" + home.string(), "XDG_CONFIG_HOME=" + (home / ".config").string(),
                      "XDG_DATA_HOME=" + (home / ".local/share").string(),
                      "ZDOTDIR=" + home.string()};
    auto r = util::run_process(argv, opts);
    EXPECT_TRUE(r.has_value()) << argv[0] << " could not be started";
    if (!r) return {};
    EXPECT_EQ(r->exit_code, 0) << argv[0] << " failed: " << r->stderr_text;
    return *r;
}

// Preorder walk: a node comes before its subcommands. Paths join names with spaces, as in "telmoro
// admin repos". The pointers refer into c, so the tree must outlive the result.
void walk(const cli::CommandDef& c, const std::string& path, std::vector<TreeNode>& out) {
    out.push_back({path, &c});
    for (const cli::CommandDef& s : c.subcommands) walk(s, path + " " + s.name, out);
}

}  // namespace

ScratchDir::ScratchDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "telmoro-compl-XXXXXX").string();
    if (::mkdtemp(tmpl.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
    path_ = tmpl;
}

// The error_code overload keeps the destructor from throwing when removal fails.
ScratchDir::~ScratchDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

ShellSandbox::ShellSandbox() {
    dir_ = root_ / "cwd";
    // sub and file.jsonl are the entries the tests expect path completion to offer.
    std::filesystem::create_directories(dir_ / "sub");
    std::ofstream(dir_ / "file.jsonl") << "{}\n";
}

std::filesystem::path ShellSandbox::write(const std::string& name, const std::string& text) const {
    const auto p = root_ / name;
    std::ofstream(p, std::ios::binary) << text;
    return p;
}

Candidates ShellSandbox::bash(const std::filesystem::path& script,
                              const std::vector<std::string>& words) const {
    // The driver sources the script, then uses the remaining arguments as COMP_WORDS, with the
    // last word as the one being completed, and prints COMPREPLY one entry per line.
    const auto driver = write("drive.bash", kBashDriver);
    std::vector<std::string> argv{"bash", "--norc", "--noprofile", driver.string(),
                                  script.string()};
    argv.insert(argv.end(), words.begin(), words.end());
    return lines_of(run(argv, dir_, root_).stdout_text, false, false);
}

// complete -C prints each candidate followed by a tab and a description, and directories with a
// trailing slash, so both kinds of trimming are on.
Candidates ShellSandbox::fish(const std::filesystem::path& script, const std::string& line) const {
    std::vector<std::string> argv{
        "fish",          "--no-config", "-c", "source $argv[1]; and complete -C $argv[2]",
        script.string(), line};
    return lines_of(run(argv, dir_, root_).stdout_text, true, true);
}

// The zsh driver appends matches to a file and ends with a --done-- marker, which is removed here.
// If the marker never appears the driver exits 4, and run() reports that as a failure.
Candidates ShellSandbox::zsh(const std::filesystem::path& script, const std::string& line) const {
    const auto driver = write("drive.zsh", kZshDriver);
    const auto out = root_ / "zsh-matches.txt";
    run({"zsh", "-f", driver.string(), script.string(), line, out.string()}, dir_, root_);
    std::ifstream in(out);
    std::stringstream text;
    text << in.rdbuf();
    Candidates c = lines_of(text.str(), true, false);
    c.erase("--done--");
    return c;
}

// Splits on every single space and keeps empty words: "telmoro " gives telmoro and an empty word,
// and "a  b" gives an empty word between a and b.
std::vector<std::string> words_of(const std::string& line) {
    std::vector<std::string> out;
    std::string word;
    for (char c : line) {
        if (c == ' ') {
            out.push_back(word);
            word.clear();
        } else {
            word += c;
        }
    }
    out.push_back(word);
    return out;
}

std::vector<TreeNode> walk_tree(const cli::CommandDef& root, const std::string& bin) {
    std::vector<TreeNode> out;
    walk(root, bin, out);
    return out;
}

}  // namespace telmoro::test
