// What the Servers screen changes in config.toml, the credential files and the
// slug cache, mirrored in the interface's own maps; each sets the screen's message.
#pragma once

#include <string>

namespace telmoro::tui {

struct App;

void make_server_active(App& app, const std::string& alias);
void log_out_server(App& app, const std::string& alias);
void rename_server(App& app, const std::string& old_alias, const std::string& new_alias);
void remove_server(App& app, const std::string& alias);

}  // namespace telmoro::tui
