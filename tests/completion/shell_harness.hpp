// Runs generated completion scripts in real shells and collects what they
// offer for a partly typed command line.
#pragma once

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "cli/command_def.hpp"

namespace telmoro::test {

using Candidates = std::set<std::string>;

// A fresh directory under the system's temporary directory, removed with
// everything in it.
class ScratchDir {
  public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

// A directory holding "file.jsonl" and the directory "sub", to complete
// paths in; also the HOME of the shells run in it.
class ShellSandbox {
  public:
    ShellSandbox();

    const std::filesystem::path& dir() const { return dir_; }
    // Writes `text` to a file of the sandbox's parent and returns its path.
    std::filesystem::path write(const std::string& name, const std::string& text) const;

    // Candidates of bash's completion function for COMP_WORDS = `words`
    // (the last one being completed).
    Candidates bash(const std::filesystem::path& script,
                    const std::vector<std::string>& words) const;
    // `complete -C line` in fish; a trailing "/" of directories dropped.
    Candidates fish(const std::filesystem::path& script, const std::string& line) const;
    // The matches zsh's completion system offers for `line` (typed, then Tab)
    // in an interactive zsh under compinit.
    Candidates zsh(const std::filesystem::path& script, const std::string& line) const;

  private:
    ScratchDir scratch_;
    std::filesystem::path root_ = scratch_.path();
    std::filesystem::path dir_;
};

// Splits on blanks; a trailing blank gives a last empty word.
std::vector<std::string> words_of(const std::string& line);

// Every command of a tree with its command line ("telmoro admin repos").
struct TreeNode {
    std::string path;
    const cli::CommandDef* def;
};
std::vector<TreeNode> walk_tree(const cli::CommandDef& root, const std::string& bin);

}  // namespace telmoro::test
