// Copying an issue's web address or id to the terminal's clipboard (OSC 52).
#pragma once

#include <string>
#include <string_view>

namespace telmoro::tui {

struct App;

// "{web}/repos/{slug}/{id}" with the web address's trailing '/' removed and
// the id percent-encoded.
std::string issue_web_url(std::string_view web_url, std::string_view slug, std::string_view id);

// The clipboard sequence for `text`: ESC "]52;c;" base64 BEL.
std::string osc52_sequence(std::string_view text);

// y and Y of the Repo screen; both report through the status message.
void copy_issue_url(App& app);
void copy_issue_id(App& app);

}  // namespace telmoro::tui
