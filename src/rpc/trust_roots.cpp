/*
 * Gathers the PEM text of the certificates a TLS channel should trust. It reads the files and
 * directories named by SSL_CERT_FILE and SSL_CERT_DIR when either is set, else the first system
 * bundle found. The roots embedded at build time are appended in every case. The file helpers
 * silently skip anything unreadable or holding no certificate header.
 */
#include "rpc/trust_roots.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string_view>

// The public web roots, built into the module from the file named by
// TELMORO_BUILTIN_ROOTS at build time.
asm(".section .rodata\n"
    ".balign 16\n"
    "telmoro_builtin_roots_begin:\n"
    ".incbin \"" TELMORO_BUILTIN_ROOTS
    "\"\n"
    "telmoro_builtin_roots_end:\n"
    ".byte 0\n"
    ".previous\n");
// The labels bound the embedded file; the zero byte after the end label lies outside the appended
// range.
extern "C" const char telmoro_builtin_roots_begin[];
extern "C" const char telmoro_builtin_roots_end[];

namespace telmoro::rpc {
namespace {

constexpr std::string_view kBeginCert = "-----BEGIN CERTIFICATE-----";

// Debian, Fedora and the other usual places of the system bundle.
constexpr const char* kSystemBundles[] = {
    "/etc/ssl/certs/ca-certificates.crt",
    "/etc/pki/tls/certs/ca-bundle.crt",
    "/etc/ssl/ca-bundle.pem",
    "/etc/pki/ca-trust/extracted/pem/tls-ca-bundle.pem",
    "/etc/ssl/cert.pem",
};

void append_file(std::string& out, const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return;
    std::ostringstream text;
    text << in.rdbuf();
    const std::string s = text.str();
    // Files without a certificate header add nothing.
    if (s.find(kBeginCert) == std::string::npos) return;
    out += s;
    // A final newline keeps the next file's first block on its own line.
    if (!s.empty() && s.back() != '\n') out += '\n';
}

void append_dir(std::string& out, const std::filesystem::path& dir) {
    std::error_code ec;
    // The error_code overloads end the walk at the first error instead of throwing.
    for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->is_regular_file(ec)) append_file(out, it->path());
    }
}

}  // namespace

std::size_t count_certificates(const std::string& pem) {
    std::size_t n = 0;
    for (auto pos = pem.find(kBeginCert); pos != std::string::npos;
         pos = pem.find(kBeginCert, pos + 1))
        ++n;
    return n;
}

std::string trust_roots_pem() {
    std::string pem;
    const char* file = std::getenv("SSL_CERT_FILE");
    const char* dirs = std::getenv("SSL_CERT_DIR");
    // Setting either variable, even to paths with no certificates, replaces the system store; an
    // empty SSL_CERT_FILE is ignored.
    if (file != nullptr || dirs != nullptr) {
        if (file != nullptr && *file != '\0') append_file(pem, file);
        if (dirs != nullptr) {
            std::string_view rest = dirs;
            // Colon-separated with empty parts skipped: "/a::/b" reads /a and /b.
            while (!rest.empty()) {
                const auto colon = rest.find(':');
                const std::string_view one = rest.substr(0, colon);
                if (!one.empty()) append_dir(pem, std::string(one));
                if (colon == std::string_view::npos) break;
                rest.remove_prefix(colon + 1);
            }
        }
    } else {
        for (const char* bundle : kSystemBundles) {
            std::error_code ec;
            if (std::filesystem::is_regular_file(bundle, ec)) {
                append_file(pem, bundle);
                // Only the first existing bundle in the list is read.
                break;
            }
        }
    }
    pem.append(telmoro_builtin_roots_begin,
               static_cast<std::size_t>(telmoro_builtin_roots_end - telmoro_builtin_roots_begin));
    return pem;
}

}  // namespace telmoro::rpc
