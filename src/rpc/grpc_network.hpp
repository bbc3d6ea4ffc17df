// The Network of the module: grpc++ channels, calls and streams, and the HTTP GET.
#pragma once

#include "net/network.hpp"

namespace telmoro::rpc {

// The process's one implementation (made on first use; never destroyed).
// Code that links the module directly installs it with install_network().
Network* linked_network();

}  // namespace telmoro::rpc
