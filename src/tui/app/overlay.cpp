// The local issue file laid over the server's list, and the list's filter.
#include <functional>
#include <optional>
#include <string_view>

#include "tui/app/app.hpp"
#include "util/utf8.hpp"

namespace telmoro::tui {
namespace {

// Timestamps compare as text, byte by byte.
bool local_wins(std::string_view local_updated, std::string_view server_updated) {
    return local_updated.empty() || server_updated.empty() || local_updated > server_updated;
}

bool passes_status(StatusFilter filter, std::string_view status) {
    switch (filter) {
        case StatusFilter::Open:
            return status == "open" || status == "in_progress" || status == "blocked";
        case StatusFilter::Closed:
            return status == "closed" || status == "wont_fix";
        case StatusFilter::All:
            break;
    }
    return true;
}

bool lowered_contains(std::string_view text, std::string_view lowered_query) {
    return util::to_lower(text).find(lowered_query) != std::string::npos;
}

bool passes_search(const rpc::IssueSummary& issue, std::string_view lowered_query) {
    return lowered_query.empty() || lowered_contains(issue.title, lowered_query) ||
           lowered_contains(issue.id, lowered_query) ||
           lowered_contains(issue.assignee, lowered_query);
}

// Position and updated_at by id over a list, for one merge. The ids and
// timestamps are copied side by side into one text and looked up by open
// addressing in one array: a few allocations instead of one per issue, and
// lookups that stay in a small part of memory instead of the whole list.
// The last position of a repeated id wins.
class PositionIndex {
  public:
    explicit PositionIndex(const std::vector<rpc::IssueSummary>& list) {
        std::size_t bytes = 0;
        for (const auto& issue : list) bytes += issue.id.size() + issue.updated_at.size();
        text_.reserve(bytes);
        entries_.reserve(list.size());
        for (const auto& issue : list) {
            entries_.push_back({text_.size(), issue.id.size(), issue.updated_at.size()});
            text_ += issue.id;
            text_ += issue.updated_at;
        }
        std::size_t size = 16;
        while (size < list.size() * 2) size *= 2;
        mask_ = size - 1;
        slots_.assign(size, Slot{});
        for (std::size_t i = 0; i < entries_.size(); ++i) {
            const std::size_t hash = std::hash<std::string_view>{}(id_of(i));
            slots_[probe(id_of(i), hash)] = Slot{hash, i};
        }
    }

    struct Found {
        std::size_t position;
        std::string_view updated_at;
    };
    std::optional<Found> find(std::string_view id) const {
        const Slot& slot = slots_[probe(id, std::hash<std::string_view>{}(id))];
        if (slot.position == kEmpty) return std::nullopt;
        const Entry& e = entries_[slot.position];
        return Found{slot.position,
                     std::string_view(text_).substr(e.offset + e.id_size, e.updated_size)};
    }

  private:
    static constexpr std::size_t kEmpty = static_cast<std::size_t>(-1);
    struct Entry {
        std::size_t offset;
        std::size_t id_size;
        std::size_t updated_size;
    };
    struct Slot {
        std::size_t hash = 0;
        std::size_t position = kEmpty;
    };

    std::string_view id_of(std::size_t i) const {
        return std::string_view(text_).substr(entries_[i].offset, entries_[i].id_size);
    }
    // The slot that holds `id`, or the empty one where it would go.
    std::size_t probe(std::string_view id, std::size_t hash) const {
        std::size_t k = hash & mask_;
        while (slots_[k].position != kEmpty &&
               (slots_[k].hash != hash || id_of(slots_[k].position) != id)) {
            k = (k + 1) & mask_;
        }
        return k;
    }

    std::string text_;
    std::vector<Entry> entries_;
    std::vector<Slot> slots_;
    std::size_t mask_ = 0;
};

}  // namespace

void App::merge_local_issues(const std::string& slug, std::vector<rpc::IssueSummary>& list) {
    if (!local_context || !local_context->repo_slug || *local_context->repo_slug != slug) return;

    // Positions are decided before the list changes.
    constexpr std::size_t kAppend = static_cast<std::size_t>(-1);
    std::vector<rpc::IssueSummary> local;
    std::vector<std::size_t> target;
    {
        const PositionIndex position(list);
        // Only the local copies that win are built: most are usually the
        // server's own.
        local = local_issues::parse_jsonl(
            local_context->jsonl_path, [&](std::string_view id, std::string_view updated_at) {
                const auto server = position.find(id);
                return !server || local_wins(updated_at, server->updated_at);
            });
        target.reserve(local.size());
        for (const rpc::IssueSummary& issue : local) {
            const auto server = position.find(issue.id);
            target.push_back(server ? server->position : kAppend);
        }
    }
    for (std::size_t k = 0; k < local.size(); ++k) {
        unsynced.insert(local[k].id);
        if (target[k] == kAppend) {
            list.push_back(std::move(local[k]));
        } else {
            list[target[k]] = std::move(local[k]);
        }
    }
}

void App::apply_filter() {
    const std::string query = util::to_lower(search_query);
    filtered.clear();
    for (std::size_t i = 0; i < issues.size(); ++i) {
        if (passes_status(status_filter, issues[i].status) && passes_search(issues[i], query)) {
            filtered.push_back(i);
        }
    }
    if (issue_cursor >= filtered.size()) issue_cursor = filtered.empty() ? 0 : filtered.size() - 1;
}

}  // namespace telmoro::tui
