// A plain TCP connection attempt made before the network module is loaded, so
// that a server that is down costs no more than the attempt itself.
#pragma once

#include <chrono>

#include "net/endpoint.hpp"
#include "util/error.hpp"

namespace telmoro::rpc {

// Resolves the endpoint's host and connects to each address in turn until one
// accepts (the connection is closed at once), all within `limit`. Fails with
// "transport error" and the reason as cause ("dns error: …", "tcp connect
// error: …"; a connection not made in time as ETIMEDOUT).
Status probe_tcp(const Endpoint& endpoint, std::chrono::milliseconds limit);

}  // namespace telmoro::rpc
