// One HTTP GET with libcurl (server discovery).
#pragma once

#include <string_view>

#include "net/network.hpp"

namespace telmoro::rpc {

// http:// and https:// only, also for redirects; no time-outs of our own.
Result<HttpResponse> curl_get(std::string_view url);

}  // namespace telmoro::rpc
