/*
 * Holds the process's one Network pointer behind a mutex. network() opens the module beside the
 * running executable on first use and caches the object its entry point returns; install_network
 * sets the pointer directly instead. A failure to locate, load or find the entry symbol returns an
 * error and leaves the pointer empty, so the next call tries again.
 */
#include "net/network.hpp"

#include <dlfcn.h>
#include <unistd.h>

#include <filesystem>
#include <mutex>
#include <system_error>

namespace telmoro::rpc {
namespace {

std::mutex g_mutex;
Network* g_network = nullptr;

Result<std::filesystem::path> module_path() {
    std::error_code ec;
    // The module is looked for in the executable's own directory, not the working directory;
    // /proc/self/exe makes this Linux-only.
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return fail(Error("Failed to locate the program").add_cause(ec.message()));
    return exe.parent_path() / TELMORO_RPC_MODULE_NAME;
}

Result<Network*> open_module() {
    auto path = module_path();
    if (!path) return fail(path.error());
    // RTLD_NOW resolves every symbol at load, so an incomplete module fails here rather than
    // mid-call; RTLD_LOCAL keeps its symbols from serving later loads.
    void* handle = dlopen(path->c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* why = dlerror();
        return fail(
            Error("Failed to load the network module").add_cause(why ? why : path->string()));
    }
    auto entry = reinterpret_cast<NetworkEntry>(dlsym(handle, kNetworkEntryName));
    if (entry == nullptr) {
        return fail(
            Error("Failed to load the network module")
                .add_cause(std::string(kNetworkEntryName) + " not found in " + path->string()));
    }
    // The module stays loaded for the rest of the process.
    return entry();
}

}  // namespace

Result<Network*> network() {
    std::lock_guard lock(g_mutex);
    if (g_network == nullptr) {
        auto opened = open_module();
        // The lock is held across the whole load, so two threads asking at once open the module
        // only once.
        if (!opened) return opened;
        g_network = *opened;
    }
    return g_network;
}

bool network_loaded() {
    std::lock_guard lock(g_mutex);
    return g_network != nullptr;
}

void install_network(Network* impl) {
    std::lock_guard lock(g_mutex);
    g_network = impl;
}

Result<HttpResponse> http_get(std::string_view url) {
    auto net = network();
    if (!net) return fail(net.error());
    return (*net)->http_get(url);
}

}  // namespace telmoro::rpc
