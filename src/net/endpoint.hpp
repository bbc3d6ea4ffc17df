// From a gRPC address as the user wrote it to what the channel dials.
#pragma once

#include <string>
#include <string_view>

#include "util/error.hpp"

namespace telmoro::rpc {

struct Endpoint {
    bool tls = false;    // the text begins with "https://"
    std::string host;    // without brackets for IPv6 literals
    unsigned port = 0;   // 80 or 443 unless given
    std::string target;  // "host:port" ("[v6]:port"), default port 80 or 443
};

// Parses the address as a URI. Errors are the parser's ("empty string",
// "invalid uri character", "invalid format", "invalid port"); an address that
// parses but cannot be dialled fails with "transport error" and a cause.
Result<Endpoint> parse_endpoint(std::string_view grpc_url);

}  // namespace telmoro::rpc
