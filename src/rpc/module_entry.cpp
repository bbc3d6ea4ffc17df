// The one symbol the module exports: the program finds it with dlsym.
#include "rpc/grpc_network.hpp"

extern "C" __attribute__((visibility("default"))) telmoro::rpc::Network* telmoro_rpc_network() {
    return telmoro::rpc::linked_network();
}
