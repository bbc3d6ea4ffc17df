// The entry of the full-screen interface: set-up, the main loop, restore.
// Placeholder until the session is built.
#include "tui/session.hpp"

#include "tui/app/app.hpp"

namespace telmoro::tui {

Status run_grpc(std::optional<local_issues::TelmoroContext>, std::map<std::string, rpc::GrpcClient>,
                std::map<std::string, std::string>) {
    return fail("`telmoro tui` is not available yet");
}

Status run_app(term::Terminal&, term::Input&, ScreenModes&, App&) {
    return {};
}

}  // namespace telmoro::tui
