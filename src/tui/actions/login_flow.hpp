// Logging in from the interface: on the plain terminal, then the server enters the App.
#pragma once

#include <string>

#include "util/error.hpp"

namespace telmoro::tui {

struct App;

// Asks for the method, logs in, saves config.toml and the credential file,
// connects and registers the server. An error means nothing entered the App.
Status run_login_flow(App& app, const std::string& server_url, const std::string& alias);

// Asks for the current password and the new one twice (echo off), then
// changes it on the server of `alias`.
Status run_change_password_flow(App& app, const std::string& alias);

}  // namespace telmoro::tui
