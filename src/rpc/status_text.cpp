/*
 * Turns a failed call's status code, message, detail bytes and metadata into one line of text.
 * status_text writes the details as a decimal byte list and the metadata as quoted pairs. quote
 * escapes each string after making it valid UTF-8 with util::lossy_utf8 when needed.
 */
#include "rpc/status_text.hpp"

#include <fmt/format.h>

#include <array>

#include "util/utf8.hpp"

namespace telmoro::rpc {

std::string_view status_code_name(int code) {
    static constexpr std::array<std::string_view, 17> kNames = {
        "Ok",       "Cancelled",      "Unknown",          "InvalidArgument",   "DeadlineExceeded",
        "NotFound", "AlreadyExists",  "PermissionDenied", "ResourceExhausted", "FailedPrecondition",
        "Aborted",  "OutOfRange",     "Unimplemented",    "Internal",          "Unavailable",
        "DataLoss", "Unauthenticated"};
    // Negative numbers and numbers from 17 up both give "Unknown", the same name as code 2.
    if (code < 0 || code >= static_cast<int>(kNames.size())) return "Unknown";
    return kNames[static_cast<std::size_t>(code)];
}

std::string quote(std::string_view raw) {
    // A server's message or a binary metadata value may hold any bytes.
    const std::string text = util::is_valid_utf8(raw) ? std::string(raw) : util::lossy_utf8(raw);
    std::string out;
    out.reserve(text.size() + 2);
    out += '"';
    // Bytes of 0x80 and above reach the default branch and pass through unchanged, so multi-byte
    // UTF-8 characters survive.
    for (char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\0':
                out += "\\0";
                break;
            default:
                if (c < 0x20 || c == 0x7f) {
                    out += fmt::format("\\u{{{:x}}}", c);
                } else {
                    out += ch;
                }
        }
    }
    out += '"';
    return out;
}

std::string status_text(int code, std::string_view message, std::string_view details,
                        const MetadataList& metadata) {
    std::string detail_list = "[";
    for (std::size_t i = 0; i < details.size(); ++i) {
        if (i) detail_list += ", ";
        // Each detail byte is written as an unsigned decimal, so bytes 0x01 0xff give "[1, 255]".
        detail_list += std::to_string(static_cast<unsigned char>(details[i]));
    }
    detail_list += ']';
    std::string meta = "{";
    for (std::size_t i = 0; i < metadata.size(); ++i) {
        if (i) meta += ", ";
        // Names and values both go through quote, so binary metadata values are printed as escaped
        // text.
        meta += quote(metadata[i].first);
        meta += ": ";
        meta += quote(metadata[i].second);
    }
    meta += '}';
    return fmt::format("status: {}, message: {}, details: {}, metadata: {}", status_code_name(code),
                       quote(message), detail_list, meta);
}

}  // namespace telmoro::rpc
