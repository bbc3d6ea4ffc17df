/*
 * Builds the discovery address for a server and asks it for its gRPC address through a GET
 * function supplied by the caller. The address is trimmed of trailing slashes and fetched. The
 * body is parsed as JSON, and only a non-empty grpc_url string is accepted; the HTTP status is
 * never checked.
 */
#include "config/discovery.hpp"

#include <nlohmann/json.hpp>

namespace telmoro::refresh {

std::string discovery_url(std::string_view server_url) {
    while (server_url.ends_with('/')) server_url.remove_suffix(1);
    return std::string(server_url) + "/api/discovery";
}

Result<std::string> discover_grpc_url(std::string_view server_url, const HttpGet& get) {
    constexpr const char* kUnreachable = "Failed to reach server for gRPC URL discovery";
    // Checked here: an HTTP client would guess a scheme for a bare host.
    if (!server_url.starts_with("http://") && !server_url.starts_with("https://"))
        return fail(Error("the address must begin with http:// or https://").context(kUnreachable));

    auto response = get(discovery_url(server_url));
    if (!response) return fail(response.error().context(kUnreachable));

    nlohmann::json body;
    try {
        body = nlohmann::json::parse(response->body);
    } catch (const nlohmann::json::parse_error& e) {
        return fail(Error(e.what()).context("Invalid response from discovery endpoint"));
    }
    if (body.is_object()) {
        const auto it = body.find("grpc_url");
        if (it != body.end() && it->is_string() && !it->get_ref<const std::string&>().empty())
            return it->get<std::string>();
    }
    return fail("Server did not provide a gRPC URL");
}

}  // namespace telmoro::refresh
