// Branch-name rules of git, checked in-process.
#include "issues/branch_name.hpp"

namespace telmoro::issues {

namespace {

// Control bytes below 0x20, DEL and the listed characters are refused; bytes 0x80 and above pass,
// so UTF-8 names are allowed.
bool bad_char(unsigned char c) {
    if (c < 0x20 || c == 0x7f) return true;
    switch (c) {
        case ' ':
        case '~':
        case '^':
        case ':':
        case '?':
        case '*':
        case '[':
        case '\\':
            return true;
        default:
            return false;
    }
}

// A component is one slash-separated piece; it must be non-empty (so "a//b" fails), must not start
// with a dot and must not end in ".lock".
bool valid_component(std::string_view c) {
    if (c.empty() || c.front() == '.') return false;
    return !c.ends_with(".lock");
}

}  // namespace

bool is_valid_branch_name(std::string_view name) {
    if (name.empty() || name.front() == '-' || name == "HEAD" || name == "@") return false;
    if (name.front() == '/' || name.back() == '/' || name.back() == '.') return false;
    if (name.find("..") != std::string_view::npos || name.find("@{") != std::string_view::npos) {
        return false;
    }
    for (unsigned char c : name) {
        if (bad_char(c)) return false;
    }
    std::size_t start = 0;
    while (true) {
        std::size_t slash = name.find('/', start);
        // On the last piece slash is npos, so slash - start is huge and substr simply takes the
        // rest of the name.
        if (!valid_component(name.substr(start, slash - start))) return false;
        if (slash == std::string_view::npos) return true;
        start = slash + 1;
    }
}

}  // namespace telmoro::issues
