// `list`, `ready` and `search`: filters, orders, limits and the two outputs.
#include "commands/list.hpp"

#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>

#include "commands/issue_common.hpp"
#include "commands/issue_read_source.hpp"
#include "issues/display.hpp"
#include "issues/issue_json.hpp"
#include "issues/store.hpp"
#include "util/utf8.hpp"

namespace telmoro::issues::commands {

namespace {

// Byte-wise constants for the eight-byte lowering in lowered_contains: multiplying kOnes copies a
// value into every byte, and kHighBits selects each byte's top bit.
constexpr std::uint64_t kOnes = 0x0101010101010101ull;
constexpr std::uint64_t kHighBits = 0x8080808080808080ull;

char ascii_lower_char(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Lowers only 'A'..'Z', so non-ASCII bytes must match exactly; strings of different lengths fail
// at once.
bool ascii_iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (ascii_lower_char(a[i]) != ascii_lower_char(b[i])) return false;
    }
    return true;
}

bool contains(const std::vector<std::string>& set, std::string_view value) {
    return std::find(set.begin(), set.end(), value) != set.end();
}

// Each part goes through normalize_status before being compared with issue.status by exact
// equality; an absent option means no status filter.
std::optional<std::vector<std::string>> statuses_of(const std::optional<std::string>& value) {
    if (!value) return std::nullopt;
    auto parts = comma_parts(*value);
    for (auto& part : parts) part = normalize_status(part);
    return parts;
}

std::optional<std::vector<std::string>> parts_of(const std::optional<std::string>& value) {
    if (!value) return std::nullopt;
    return comma_parts(*value);
}

// Rejected priorities are dropped, so an option holding only invalid values gives an empty set,
// which no issue passes.
std::optional<std::vector<std::string>> priorities_of(const std::optional<std::string>& value) {
    if (!value) return std::nullopt;
    return priority_set(comma_parts(*value));
}

// An absent option passes every issue. Otherwise the type must equal one of the parts, ignoring
// ASCII case, and an empty stored type matches only an empty part.
bool type_passes(const std::optional<std::vector<std::string>>& types, const Issue& issue) {
    if (!types) return true;
    return std::any_of(types->begin(), types->end(),
                       [&](const std::string& t) { return ascii_iequals(t, issue.issue_type); });
}

bool priority_passes(const std::optional<std::vector<std::string>>& priorities,
                     const Issue& issue) {
    return !priorities || contains(*priorities, issue.priority);
}

bool assignee_passes(const std::optional<std::string>& assignee, const Issue& issue) {
    return !assignee || ascii_iequals(*assignee, issue.assignee);
}

bool has_label(const Issue& issue, std::string_view label) {
    return std::any_of(issue.labels.begin(), issue.labels.end(),
                       [&](const std::string& l) { return ascii_iequals(l, label); });
}

// A blocker in either of these states no longer holds an issue back in ready_filter.
bool is_done(std::string_view status) {
    return status == "closed" || status == "wont_fix";
}

// Stable sort of `order` by a key computed once per issue.
template <class KeyOf>
void sort_by(std::vector<std::size_t>& order, const std::vector<Issue>& issues, KeyOf key_of,
             bool reverse) {
    using Key = decltype(key_of(issues.front()));
    // Keys are computed once per index rather than in every comparison. decltype on issues.front()
    // is unevaluated, so an empty list does not call it.
    std::vector<std::pair<Key, std::size_t>> keyed;
    keyed.reserve(order.size());
    for (const std::size_t i : order) keyed.emplace_back(key_of(issues[i]), i);
    // Stable even when reversed: ties keep their merged order instead of flipping. For example,
    // two priority-1 issues A then B stay A, B under --reverse.
    std::stable_sort(keyed.begin(), keyed.end(), [reverse](const auto& a, const auto& b) {
        return reverse ? b.first < a.first : a.first < b.first;
    });
    for (std::size_t k = 0; k < keyed.size(); ++k) order[k] = keyed[k].second;
}

// The kept issues, already ordered and limited, on stdout as one JSON array
// or on stderr as the table.
void print_issues(std::vector<Issue>& issues, const std::vector<std::size_t>& order,
                  std::size_t limit, bool json) {
    // A limit of 0 shows nothing; in that case the JSON form prints "[]".
    const std::size_t shown = std::min(limit, order.size());
    if (json) {
        std::string out = "[";
        for (std::size_t k = 0; k < shown; ++k) {
            if (k > 0) out += ',';
            append_issue_json(out, issues[order[k]]);
        }
        out += "]\n";
        print_out(out);
        return;
    }
    std::vector<Issue> rows;
    rows.reserve(shown);
    // Moves the shown issues out of `issues`, leaving those entries moved-from; the callers only
    // hand the list to retire afterwards.
    for (std::size_t k = 0; k < shown; ++k) rows.push_back(std::move(issues[order[k]]));
    display::print_issue_table(rows);
}

// The indexes of the issues `keep` accepts, in merged order, at most `most`.
template <class Keep>
std::vector<std::size_t> kept(const std::vector<Issue>& issues, Keep keep,
                              std::size_t most = std::numeric_limits<std::size_t>::max()) {
    std::vector<std::size_t> order;
    // The bound is checked before each issue is tested, so with most == 0 no issue is tested at
    // all.
    for (std::size_t i = 0; i < issues.size() && order.size() < most; ++i) {
        if (keep(issues[i])) order.push_back(i);
    }
    return order;
}

}  // namespace

std::vector<std::string> comma_parts(std::string_view value) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    // Always yields at least one part: "" gives [""], and "a, ,b" gives ["a", "", "b"].
    while (true) {
        const std::size_t comma = value.find(',', start);
        const std::size_t end = comma == std::string_view::npos ? value.size() : comma;
        parts.emplace_back(util::trim(value.substr(start, end - start)));
        if (comma == std::string_view::npos) return parts;
        start = comma + 1;
    }
}

std::vector<std::string> priority_set(const std::vector<std::string>& parts) {
    std::vector<std::string> set;
    for (const auto& part : parts) {
        // A priority repeated after normalisation is kept once, in the order of its first
        // appearance.
        if (auto priority = normalize_priority(part); priority && !contains(set, *priority)) {
            set.push_back(std::move(*priority));
        }
    }
    return set;
}

std::uint32_t numeric_priority(std::string_view priority) {
    constexpr std::uint32_t kDefault = 2;
    // For example, "+3" gives 3, and "P1" or "" gives 2. "4294967296" also gives 2 because it
    // passes 0xFFFFFFFF. Checking after each digit keeps the 64-bit value from overflowing.
    if (priority.starts_with('+')) priority.remove_prefix(1);
    if (priority.empty()) return kDefault;
    std::uint64_t value = 0;
    for (const char c : priority) {
        if (c < '0' || c > '9') return kDefault;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
        if (value > 0xFFFFFFFFull) return kDefault;
    }
    return static_cast<std::uint32_t>(value);
}

ListCriteria list_criteria(const cli::ListArgs& args) {
    ListCriteria c;
    c.statuses = statuses_of(args.status);
    c.types = parts_of(args.issue_type);
    c.priorities = priorities_of(args.priority);
    c.assignee = args.assignee;
    c.labels = args.label;
    c.all = args.all;
    return c;
}

bool list_filter(const Issue& issue, const ListCriteria& c) {
    // An explicit status list replaces the default, so closed issues show when named there.
    // Without it, only "closed" is hidden unless --all is given, and "wont_fix" stays.
    if (c.statuses) {
        if (!contains(*c.statuses, issue.status)) return false;
    } else if (!c.all && issue.status == "closed") {
        return false;
    }
    if (!type_passes(c.types, issue) || !priority_passes(c.priorities, issue) ||
        !assignee_passes(c.assignee, issue)) {
        return false;
    }
    // Every requested label must be present, ignoring ASCII case; no requested labels means every
    // issue passes.
    return std::all_of(c.labels.begin(), c.labels.end(),
                       [&](const std::string& label) { return has_label(issue, label); });
}

ReadyCriteria ready_criteria(const cli::ReadyArgs& args, const std::vector<Issue>& all) {
    ReadyCriteria c;
    c.priorities = priorities_of(args.priority);
    c.assignee = args.assignee;
    c.unassigned = args.unassigned;
    c.types = parts_of(args.issue_type);
    c.label = args.label;
    // When no issue has blocked_by entries, ready_filter never looks anything up, so building the
    // index is skipped and find would return null.
    const bool any_blockers =
        std::any_of(all.begin(), all.end(), [](const Issue& i) { return !i.blocked_by.empty(); });
    if (any_blockers) c.first_by_id.build(all);
    return c;
}

void FirstById::build(const std::vector<Issue>& all) {
    sorted_.reserve(all.size());
    // These entries are views into `all`, so the strings and pointers dangle if that vector is
    // changed or destroyed.
    for (const Issue& issue : all) sorted_.emplace_back(issue.id, &issue);
    // Stable, so that of equal ids the first stays first; the file is
    // written sorted, so there is seldom anything to do.
    auto by_id = [](const auto& a, const auto& b) { return a.first < b.first; };
    if (!std::is_sorted(sorted_.begin(), sorted_.end(), by_id)) {
        std::stable_sort(sorted_.begin(), sorted_.end(), by_id);
    }
}

const Issue* FirstById::find(std::string_view id) const {
    // lower_bound lands on the first of several equal ids, which the stable sort left as the
    // earliest in merged order.
    const auto it =
        std::lower_bound(sorted_.begin(), sorted_.end(), id,
                         [](const auto& entry, std::string_view key) { return entry.first < key; });
    return it != sorted_.end() && it->first == id ? it->second : nullptr;
}

bool ready_filter(const Issue& issue, const ReadyCriteria& c) {
    // Only these three statuses can be ready; a "blocked" issue qualifies once its blockers are
    // done.
    if (issue.status != "open" && issue.status != "in_progress" && issue.status != "blocked") {
        return false;
    }
    for (const auto& blocker : issue.blocked_by) {
        const Issue* found = c.first_by_id.find(blocker);
        // A blocker id not found in the merged list does not hold the issue back; one that is
        // found holds it back unless its status is closed or wont_fix.
        if (found && !is_done(found->status)) return false;
    }
    if (!priority_passes(c.priorities, issue) || !assignee_passes(c.assignee, issue)) return false;
    if (c.unassigned && !issue.assignee.empty()) return false;
    if (!type_passes(c.types, issue)) return false;
    return !c.label || has_label(issue, *c.label);
}

SearchCriteria search_criteria(const cli::SearchArgs& args) {
    SearchCriteria c;
    // The query is lowered once here, so each issue only needs its own text lowered.
    c.query = util::to_lower(args.query);
    // Any --status lifts the default hiding of closed issues; "all" also drops the status test, so
    // every status passes.
    if (args.status) {
        c.hide_closed = false;
        if (*args.status != "all") c.statuses = statuses_of(args.status);
    }
    c.types = parts_of(args.issue_type);
    return c;
}

bool search_filter(const Issue& issue, const SearchCriteria& c) {
    if (c.hide_closed && issue.status == "closed") return false;
    if (c.statuses && !contains(*c.statuses, issue.status)) return false;
    if (!type_passes(c.types, issue)) return false;
    // The id is searched as stored, while the title and description are lowered first.
    return issue.id.find(c.query) != std::string::npos || lowered_contains(issue.title, c.query) ||
           lowered_contains(issue.description, c.query);
}

bool lowered_contains(std::string_view text, std::string_view lowered) {
    // An empty query matches every text without touching the buffer.
    if (lowered.empty()) return true;
    // One buffer serves every call; `n` bytes of it are the lowered text.
    thread_local std::string scratch;
    // Room for the text plus 8 bytes. The buffer only grows, so after a long text later calls skip
    // the resize.
    if (scratch.size() < text.size() + 8) scratch.resize(text.size() + 8);
    std::size_t n = 0;
    const char* p = text.data();
    const char* const end = p + text.size();
    while (p < end) {
        // ASCII fast path: eight bytes at a time while none has its high bit
        // set, 'A'..'Z' lowered by setting bit 5 where a byte is in range.
        while (end - p >= 8) {
            std::uint64_t w;
            std::memcpy(&w, p, 8);
            if (w & kHighBits) break;
            // Each byte b below 0x80 gets 0x3F added, which sets its high bit exactly when b >=
            // 'A'; no carry crosses into the next byte, since the sum stays below 0x100.
            const std::uint64_t ge_a = w + kOnes * (0x80 - 'A');
            // In the same way, adding 0x25 sets the high bit exactly when b > 'Z'.
            const std::uint64_t gt_z = w + kOnes * (0x7F - 'Z');
            // For example, 'M' (0x4D) gives 0x8C and 0x72, so only the first has its high bit set;
            // 0x80 >> 2 is 0x20, which turns it into 'm' (0x6D).
            w |= ((ge_a & ~gt_z) & kHighBits) >> 2;
            std::memcpy(scratch.data() + n, &w, 8);
            p += 8;
            n += 8;
        }
        if (p == end) break;
        if (static_cast<unsigned char>(*p) < 0x80) {
            scratch[n++] = ascii_lower_char(*p++);
            continue;
        }
        // A run of non-ASCII bytes: the Unicode mapping. ASCII bytes never
        // belong to a multi-byte sequence, so lowering runs apart equals
        // lowering the whole text.
        const char* run = p;
        while (p < end && static_cast<unsigned char>(*p) >= 0x80) ++p;
        const std::string low = util::to_lower(std::string_view(run, std::size_t(p - run)));
        // The Unicode lowering may change the byte count, so the buffer is regrown to fit this
        // run, the rest of the text and the fast path's spare bytes.
        const std::size_t need = n + low.size() + std::size_t(end - p) + 8;
        if (scratch.size() < need) scratch.resize(need);
        std::memcpy(scratch.data() + n, low.data(), low.size());
        n += low.size();
    }
    return std::string_view(scratch.data(), n).find(lowered) != std::string_view::npos;
}

void list_order(std::vector<std::size_t>& order, const std::vector<Issue>& issues,
                const std::optional<std::string>& sort, bool reverse) {
    // For example, priorities "1", "0" and "x" become keys 1, 0 and 2, so the order is "0", "1",
    // "x".
    const std::string_view key = sort ? std::string_view(*sort) : std::string_view("priority");
    // Timestamps, status and id compare as raw strings, byte by byte.
    if (key == "created") {
        sort_by(
            order, issues, [](const Issue& i) { return std::string_view(i.created_at); }, reverse);
    } else if (key == "updated") {
        sort_by(
            order, issues, [](const Issue& i) { return std::string_view(i.updated_at); }, reverse);
    } else if (key == "status") {
        sort_by(
            order, issues, [](const Issue& i) { return std::string_view(i.status); }, reverse);
    } else if (key == "id") {
        sort_by(
            order, issues, [](const Issue& i) { return std::string_view(i.id); }, reverse);
    } else if (key == "title") {
        sort_by(
            order, issues, [](const Issue& i) { return util::to_lower(i.title); }, reverse);
    } else {
        sort_by(
            order, issues, [](const Issue& i) { return numeric_priority(i.priority); }, reverse);
    }
}

void ready_order(std::vector<std::size_t>& order, const std::vector<Issue>& issues) {
    // Always ascending priority, with ties left in merged order.
    sort_by(
        order, issues, [](const Issue& i) { return numeric_priority(i.priority); }, false);
}

Status run_list(const telmoro::commands::Env& env, const cli::ListArgs& args) {
    auto issues = read_merged_issues(env);
    // Only reading the local file can fail; filtering and printing then run on the merged list.
    if (!issues) return fail(std::move(issues).error());
    const ListCriteria criteria = list_criteria(args);
    auto order = kept(*issues, [&](const Issue& i) { return list_filter(i, criteria); });
    list_order(order, *issues, args.sort, args.reverse);
    print_issues(*issues, order, args.limit, args.json);
    retire(std::move(*issues));
    return {};
}

Status run_ready(const telmoro::commands::Env& env, const cli::ReadyArgs& args) {
    auto issues = read_merged_issues(env);
    if (!issues) return fail(std::move(issues).error());
    const ReadyCriteria criteria = ready_criteria(args, *issues);
    auto order = kept(*issues, [&](const Issue& i) { return ready_filter(i, criteria); });
    ready_order(order, *issues);
    print_issues(*issues, order, args.limit, args.json);
    retire(std::move(*issues));
    return {};
}

Status run_search(const telmoro::commands::Env& env, const cli::SearchArgs& args) {
    auto issues = read_merged_issues(env);
    if (!issues) return fail(std::move(issues).error());
    const SearchCriteria criteria = search_criteria(args);
    // Unsorted: the search can stop at the limit.
    auto order = kept(
        *issues, [&](const Issue& i) { return search_filter(i, criteria); }, args.limit);
    print_issues(*issues, order, args.limit, args.json);
    retire(std::move(*issues));
    return {};
}

}  // namespace telmoro::issues::commands
