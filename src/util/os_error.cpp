#include "util/os_error.hpp"

#include <cerrno>
#include <cstring>
#include <string>

namespace telmoro::util {

std::string os_error_text(int err) {
    char buf[256];
    // The GNU strerror_r may return a static string instead of filling buf.
    const char* text = strerror_r(err, buf, sizeof buf);
    std::string out = text ? text : "Unknown error";
    out += " (os error ";
    out += std::to_string(err);
    out += ')';
    return out;
}

Error os_error(int err) {
    return Error(os_error_text(err));
}

Error last_os_error() {
    return os_error(errno);
}

}  // namespace telmoro::util
