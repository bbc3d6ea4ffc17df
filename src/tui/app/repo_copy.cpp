/*
 * Builds an issue's web address and writes it, or the bare issue id, to the terminal clipboard as
 * an OSC 52 sequence, then reports the result in the status message. issue_web_url and
 * osc52_sequence only build text from their arguments. copy_issue_url and copy_issue_id read the
 * selected issue (and, for the address, the Repo view's alias and slug) and send the bytes through
 * write_clipboard to App::output.
 */
#include "tui/app/repo_copy.hpp"

#include <fmt/format.h>

#include "tui/app/app.hpp"
#include "tui/term/backend.hpp"
#include "util/base64.hpp"
#include "util/percent.hpp"

namespace telmoro::tui {
namespace {

// Written between frames, never inside one; a terminal that refuses it
// changes nothing, so failures are ignored.
void write_clipboard(App& app, std::string_view text) {
    if (!app.output) return;
    if (app.output->write(osc52_sequence(text))) (void)app.output->flush();
}

}  // namespace

// Every trailing '/' is stripped, not just one: a web address of "w//" with slug "s" gives
// "w/repos/s/" followed by the encoded id.
std::string issue_web_url(std::string_view web_url, std::string_view slug, std::string_view id) {
    while (web_url.ends_with('/')) web_url.remove_suffix(1);
    return fmt::format("{}/repos/{}/{}", web_url, slug, util::percent_encode(id));
}

std::string osc52_sequence(std::string_view text) {
    return "\x1b]52;c;" + util::base64_encode(text) + "\x07";
}

void copy_issue_url(App& app) {
    // Without a selected issue or outside the Repo view this returns with no status at all; only a
    // missing or empty web address for the view's alias is reported.
    const rpc::IssueSummary* issue = app.selected_issue();
    const View::Repo* repo = app.view.repo();
    if (!issue || !repo) return;
    const auto web = app.web_urls.find(repo->alias);
    if (web == app.web_urls.end() || web->second.empty()) {
        app.set_status("Cannot copy: web URL not configured. Run telmoro login.");
        return;
    }
    const std::string url = issue_web_url(web->second, repo->slug, issue->id);
    write_clipboard(app, url);
    app.set_status(fmt::format("Copied: {}", url));
}

void copy_issue_id(App& app) {
    const rpc::IssueSummary* issue = app.selected_issue();
    if (!issue) return;
    // The status is set even when output is null and nothing reached the clipboard.
    const std::string id = issue->id;
    write_clipboard(app, id);
    app.set_status(fmt::format("Copied ID: {}", id));
}

}  // namespace telmoro::tui
