// Handing a text to the user's editor through a private temporary file.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "util/error.hpp"

namespace telmoro::tui {

// EDITOR, else VISUAL (each when set and valid UTF-8), else "vi"; one
// program name, never split at blanks.
std::string editor_command();

// `<temp dir>/<name>`, created afresh (never through a link, mode 0600) with
// `content`. A leftover regular file of ours under that name is replaced.
Result<std::filesystem::path> create_edit_file(std::string_view name, std::string_view content);

// Runs the editor on `path` with the terminal handed over and reads the file
// back. When the editor cannot start or fails, the file is removed. Neither
// success nor a failed read removes it: the caller does once the text is safe.
Result<std::string> run_editor(const std::filesystem::path& path);

// `error` with " (your text is kept in {path})" after its message.
Error text_kept(const Error& error, const std::filesystem::path& path);

// The temporary file's name for this process: "{stem}{pid}.md".
std::string edit_file_name(std::string_view stem);

}  // namespace telmoro::tui
