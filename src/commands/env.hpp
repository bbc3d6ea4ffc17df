// What every handler may need besides its own arguments.
#pragma once

#include <optional>
#include <string>

#include "config/config.hpp"

namespace telmoro::commands {

struct Env {
    config::MultiConfig config;         // loaded once by the start-up gate
    std::optional<std::string> server;  // root --server / TELMORO_URL
    std::optional<std::string> grpc;    // root --grpc / TELMORO_GRPC_URL
};

}  // namespace telmoro::commands
