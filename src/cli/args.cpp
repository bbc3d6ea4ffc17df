// Argument records of the listing commands, with the handlers' default limits.
#include "cli/cli.hpp"

namespace telmoro::cli {

// Copies the filters and substitutes the default when no limit was given: 50 here, 10 for ready,
// 50 for search; an explicit 0 stays 0.
ListArgs to_args(const Commands::List& l) {
    return ListArgs{l.status,   l.issue_type, l.priority,
                    l.assignee, l.label,      l.all,
                    l.sort,     l.reverse,    l.limit.value_or(kListDefaultLimit),
                    l.json};
}

ReadyArgs to_args(const Commands::Ready& r) {
    return ReadyArgs{r.limit.value_or(kReadyDefaultLimit),
                     r.priority,
                     r.assignee,
                     r.unassigned,
                     r.issue_type,
                     r.label,
                     r.json};
}

// The query is copied as is; only the limit is defaulted.
SearchArgs to_args(const Commands::Search& s) {
    return SearchArgs{s.query, s.status, s.issue_type, s.limit.value_or(kSearchDefaultLimit),
                      s.json};
}

}  // namespace telmoro::cli
