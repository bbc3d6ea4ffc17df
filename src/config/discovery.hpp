// Server address discovery: the gRPC address from "<server>/api/discovery".
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "net/network.hpp"
#include "util/error.hpp"

namespace telmoro::refresh {

// One HTTP GET; rpc::http_get in the program.
using HttpGet = std::function<Result<rpc::HttpResponse>(std::string_view url)>;

// The server address without its trailing slashes, then "/api/discovery".
std::string discovery_url(std::string_view server_url);

// The non-empty `grpc_url` string of the answer, whatever its HTTP status.
// Errors: "Failed to reach server for gRPC URL discovery" (also for an
// address that is not http:// or https://), "Invalid response from discovery
// endpoint", "Server did not provide a gRPC URL".
Result<std::string> discover_grpc_url(std::string_view server_url, const HttpGet& get);

}  // namespace telmoro::refresh
