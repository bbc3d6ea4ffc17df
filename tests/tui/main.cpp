// The interface's tests talk to the network code linked into this executable.
#include <gtest/gtest.h>

#include "net/network.hpp"
#include "rpc/grpc_network.hpp"

int main(int argc, char** argv) {
    telmoro::rpc::install_network(telmoro::rpc::linked_network());
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
