/*
 * Gives a word back unchanged when it holds only safe characters; otherwise it wraps the word in
 * single quotes and ends and reopens the quotes around each embedded quote.
 */
#include "util/shell_quote.hpp"

namespace telmoro::util {
namespace {

bool is_plain(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
           c == '_' || c == '.' || c == '/' || c == '-';
}

}  // namespace

std::string shell_quote(std::string_view word) {
    // An empty word starts as not plain, so it comes out as '' and still pastes as one argument.
    bool plain = !word.empty();
    for (const char c : word) {
        if (!is_plain(c)) {
            plain = false;
            break;
        }
    }
    if (plain) return std::string(word);
    std::string out;
    out.reserve(word.size() + 2);
    out += '\'';
    for (const char c : word) {
        if (c == '\'') {
            // For example, it's becomes 'it'\''s'.
            out += "'\\''";
        } else {
            out += c;
        }
    }
    out += '\'';
    return out;
}

}  // namespace telmoro::util
