// A logged-in server entering the interface. Placeholder until it is built.
#include "tui/app/app.hpp"

namespace telmoro::tui {

void App::register_server(const std::string&, rpc::GrpcClient, const std::string&) {}

}  // namespace telmoro::tui
