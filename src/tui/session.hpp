// The entry of the full-screen interface and its main loop.
#pragma once

#include <map>
#include <optional>
#include <string>

#include "issues/repo_detection.hpp"
#include "net/grpc_client.hpp"
#include "util/error.hpp"

namespace telmoro::tui {

struct App;
class ScreenModes;
namespace term {
class Terminal;
class Input;
}  // namespace term

// Takes over the terminal, runs the interface until it ends and gives the
// terminal back. `clients` is never empty.
Status run_grpc(std::optional<local_issues::TelmoroContext> local_context,
                std::map<std::string, rpc::GrpcClient> clients,
                std::map<std::string, std::string> web_urls);

// The main loop over an already set-up terminal.
Status run_app(term::Terminal& terminal, term::Input& input, ScreenModes& modes, App& app);

}  // namespace telmoro::tui
