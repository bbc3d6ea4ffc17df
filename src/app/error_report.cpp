// Layout of the error report.
#include "app/error_report.hpp"

#include <fmt/format.h>

namespace telmoro::app {
namespace {

// Appends `text`, starting every line after the first with `indent`.
void append_indented(std::string& out, const std::string& text, std::string_view indent) {
    for (const char c : text) {
        out += c;
        if (c == '\n') out += indent;
    }
}

}  // namespace

std::string format_error_report(const Error& error) {
    std::string out = "Error: " + error.message();
    const auto& causes = error.causes();
    if (!causes.empty()) out += "\n\nCaused by:";
    for (std::size_t i = 0; i < causes.size(); ++i) {
        out += '\n';
        if (causes.size() == 1) {
            out += "    ";
            append_indented(out, causes[i], "    ");
        } else {
            out += fmt::format("{:>5}: ", i);
            append_indented(out, causes[i], "       ");
        }
    }
    out += '\n';
    return out;
}

}  // namespace telmoro::app
