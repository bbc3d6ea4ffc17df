// The servers screen: every server the interface knows, with its state.
#include <fmt/format.h>

#include <string>

#include "config/config.hpp"
#include "tui/app/app.hpp"
#include "tui/screens/chrome.hpp"
#include "tui/screens/screens.hpp"
#include "tui/screens/servers_popups.hpp"

namespace telmoro::tui::servers {
namespace {

using chrome::fg;
using term::Length;
using term::Line;
using term::Min;

// The default footer is shown when no form, dialog or message takes its place.
constexpr std::string_view kHint =
    " q:back  j/k:nav  a:add  d:remove  r:rename  l:login  L:logout  p:password  Enter:set "
    "active";
constexpr std::string_view kAddHint = " Tab:next  Enter:submit  Esc:cancel";
constexpr std::string_view kRemoveHint = " Remove this server? y:yes  any other key:cancel";

// Turns a server's health into its Status cell. Ok shows green "ok". An Error shows its message
// shortened by chrome::shorten_bytes to fit the 15-column cell, in red. AuthExpired shows red
// text. Any other alternative falls through to a dim "...".
Line status_cell(const ServerHealth& health) {
    return std::visit(
        [](const auto& h) -> Line {
            using H = std::decay_t<decltype(h)>;
            if constexpr (std::is_same_v<H, ServerHealth::Ok>) {
                return Line("ok", fg(palette::kGreen));
            } else if constexpr (std::is_same_v<H, ServerHealth::Error>) {
                return Line(chrome::shorten_bytes(h.message, 25, 22), fg(palette::kRed));
            } else if constexpr (std::is_same_v<H, ServerHealth::AuthExpired>) {
                return Line("auth expired", fg(palette::kRed));
            } else {
                return Line("...", fg(palette::kDim));
            }
        },
        health.value);
}

// What the table shows of config.toml, read afresh for this frame.
struct ConfigView {
    std::string active;
    std::map<std::string, config::ServerEntry> servers;
};

// Loads config.toml again on each call, and draw calls it once per frame, so edits made outside
// the interface appear on the next redraw. If loading fails, the view is empty: no row is starred
// and URLs come only from connected clients.
ConfigView read_config() {
    auto config = config::load_config();
    if (!config) return {};
    return {std::move(config->active), std::move(config->servers)};
}

// Builds one table row, with its cells in the same order as the header set in draw. The URL comes
// from a connected client first, then from the config entry, and is empty when the alias is in
// neither.
term::Row server_row(const App& app, const ConfigView& config, const std::string& alias,
                     bool selected) {
    std::string url;
    const auto client = app.clients.find(alias);
    if (client != app.clients.end()) {
        url = client->second.server_url;
    } else if (const auto entry = config.servers.find(alias); entry != config.servers.end()) {
        url = entry->second.server_url;
    }
    // A server with no health entry is drawn from a default-constructed ServerHealth.
    const auto health = app.server_health.find(alias);
    term::Row row;
    // The star requires a non-empty active alias, so an empty active value never marks a server as
    // active.
    row.cells = {Line(!config.active.empty() && alias == config.active ? "*" : " "), Line(alias),
                 Line(std::move(url)),
                 client != app.clients.end() ? Line("yes", fg(palette::kGreen))
                                             : Line("no", fg(palette::kDim)),
                 status_cell(health != app.server_health.end() ? health->second : ServerHealth{})};
    // The selected row gets the shared selection style, and every other row is muted.
    row.style = selected ? chrome::selected_row_style() : fg(palette::kMuted);
    return row;
}

// Shows exactly one footer, checked in a fixed priority: add form, rename, remove confirmation,
// status message, then the key hint. An open form therefore hides a pending message.
void draw_footer(term::Frame& frame, const term::Rect& area, const App& app) {
    if (app.server_form_open) {
        chrome::draw_footer(frame, area, kAddHint, fg(palette::kDim));
    } else if (app.rename_open) {
        chrome::draw_footer(
            frame, area, fmt::format(" Rename: {}|  Enter:confirm  Esc:cancel", app.rename_input),
            fg(palette::kAmber));
    } else if (app.confirm_remove_open) {
        chrome::draw_footer(frame, area, kRemoveHint, fg(palette::kRed));
    } else if (app.server_message) {
        chrome::draw_footer(frame, area, " " + *app.server_message, fg(palette::kGreen));
    } else {
        chrome::draw_footer(frame, area, kHint, fg(palette::kDim));
    }
}

}  // namespace

// Draws the header, the server table, any open popups and the footer, in that order. The popups
// are rendered after the table so they cover it.
void draw(term::Frame& frame, term::Rect area, const App& app) {
    const auto areas = chrome::frame_layout(area);
    chrome::draw_header(frame, areas.header, " Servers ");

    const ConfigView config = read_config();
    // The table rows follow the order of app.server_aliases(). Row i is highlighted when it equals
    // server_cursor, and table.selected takes the same index.
    const std::vector<std::string> aliases = app.server_aliases();
    term::Table table;
    table.block = chrome::table_block(fmt::format(" {} servers ", aliases.size()));
    table.header = chrome::header_row({"", "Alias", "URL", "Auth", "Status"});
    // Every column has a fixed width except the URL, which takes at least 25 columns and gets the
    // remaining space.
    table.widths = {Length(2), Length(15), Min(25), Length(5), Length(15)};
    for (std::size_t i = 0; i < aliases.size(); ++i) {
        table.rows.push_back(server_row(app, config, aliases[i], i == app.server_cursor));
    }
    table.selected = app.server_cursor;
    frame.render(table, areas.body);

    draw_popups(frame, areas.body, app);
    draw_footer(frame, areas.footer, app);
}

}  // namespace telmoro::tui::servers
