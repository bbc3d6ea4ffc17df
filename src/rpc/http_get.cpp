/*
 * Fetches one URL by HTTP GET through libcurl, which is loaded with dlopen on the first call
 * rather than linked. curl() resolves the needed functions once into a process-wide table.
 * curl_get uses that table for one easy handle per request, collects the body into a string and
 * then reads the status code.
 */
#include "rpc/http_get.hpp"

#include <curl/curl.h>
#include <dlfcn.h>

#include <mutex>
#include <string>

namespace telmoro::rpc {
namespace {

// libcurl and its thirty-odd libraries are opened only when a GET is made
// (discovery is rare: its answer is saved), not with every gRPC command.
struct Curl {
    // A pointer stays null until its symbol is found; easy_init also serves as the flag that the
    // whole table is usable.
    decltype(&curl_global_init) global_init = nullptr;
    decltype(&curl_easy_init) easy_init = nullptr;
    decltype(&curl_easy_setopt) easy_setopt = nullptr;
    decltype(&curl_easy_perform) easy_perform = nullptr;
    decltype(&curl_easy_getinfo) easy_getinfo = nullptr;
    decltype(&curl_easy_cleanup) easy_cleanup = nullptr;
    decltype(&curl_easy_strerror) easy_strerror = nullptr;
    std::string load_error;
};

template <class F>
bool bind(void* lib, const char* name, F& out) {
    out = reinterpret_cast<F>(dlsym(lib, name));
    return out != nullptr;
}

const Curl& curl() {
    // Runs once, on the first call, under the language's guarantee for function-local statics, so
    // libcurl is loaded and initialised once; the library handle is never closed.
    static const Curl loaded = [] {
        Curl c;
        void* lib = dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
        if (lib == nullptr) {
            const char* why = dlerror();
            c.load_error = why ? why : "libcurl.so.4 not found";
            return c;
        }
        if (!bind(lib, "curl_global_init", c.global_init) ||
            !bind(lib, "curl_easy_init", c.easy_init) ||
            !bind(lib, "curl_easy_setopt", c.easy_setopt) ||
            !bind(lib, "curl_easy_perform", c.easy_perform) ||
            !bind(lib, "curl_easy_getinfo", c.easy_getinfo) ||
            !bind(lib, "curl_easy_cleanup", c.easy_cleanup) ||
            !bind(lib, "curl_easy_strerror", c.easy_strerror)) {
            c.load_error = "libcurl.so.4 lacks a needed function";
            // Clearing easy_init makes curl_get report load_error even though some functions were
            // found.
            c.easy_init = nullptr;
            return c;
        }
        c.global_init(CURL_GLOBAL_DEFAULT);
        return c;
    }();
    return loaded;
}

// Returning anything but size * count makes libcurl abort the transfer.
std::size_t append_body(char* data, std::size_t size, std::size_t count, void* user) {
    static_cast<std::string*>(user)->append(data, size * count);
    return size * count;
}

}  // namespace

Result<HttpResponse> curl_get(std::string_view url) {
    const Curl& c = curl();
    if (c.easy_init == nullptr)
        return fail(Error("could not load the HTTP client").add_cause(c.load_error));
    CURL* h = c.easy_init();
    if (h == nullptr) return fail("could not start the HTTP client");
    // Frees the handle on every return path below.
    struct Cleanup {
        const Curl& c;
        CURL* h;
        ~Cleanup() { c.easy_cleanup(h); }
    } cleanup{c, h};

    const std::string address(url);
    HttpResponse response;
    char error_text[CURL_ERROR_SIZE] = {};
    c.easy_setopt(h, CURLOPT_URL, address.c_str());
    c.easy_setopt(h, CURLOPT_HTTPGET, 1L);
    // Keeps libcurl from using signals, as is needed in a process with other threads.
    c.easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    c.easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    c.easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    c.easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    c.easy_setopt(h, CURLOPT_MAXREDIRS, 10L);
    c.easy_setopt(h, CURLOPT_WRITEFUNCTION, append_body);
    c.easy_setopt(h, CURLOPT_WRITEDATA, &response.body);
    c.easy_setopt(h, CURLOPT_ERRORBUFFER, error_text);
    const CURLcode code = c.easy_perform(h);
    // Uses libcurl's error-buffer text when it wrote one, else the generic text for the code.
    if (code != CURLE_OK)
        return fail(std::string(error_text[0] != '\0' ? error_text : c.easy_strerror(code)));
    // A non-2xx status is not a failure here; the caller gets it together with the body.
    c.easy_getinfo(h, CURLINFO_RESPONSE_CODE, &response.status);
    return response;
}

}  // namespace telmoro::rpc
