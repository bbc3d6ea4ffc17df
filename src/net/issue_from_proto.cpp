/*
 * Copies a wire issue field by field into issues::Issue, passing status and priority through the
 * issue-file normalisers and rebuilding each comment as five Text values in wire order.
 */
#include "net/issue_from_proto.hpp"

namespace telmoro::issues {

Issue issue_from_proto(const rpc::IssueSummary& s) {
    Issue issue;
    issue.id = s.id;
    issue.title = s.title;
    issue.description = s.description;
    issue.status = normalize_status(s.status);
    issue.priority = normalize_priority_value(s.priority);
    issue.issue_type = s.issue_type;
    issue.assignee = s.assignee;
    // owner and close_reason are cleared because the wire form carries neither; children has no
    // counterpart and is not copied.
    issue.owner.clear();
    issue.labels = s.labels;
    issue.parent_id = s.parent_id;
    issue.blocked_by = s.blocked_by;
    issue.blocks = s.blocks;
    issue.relates_to = s.relates_to;
    issue.created_at = s.created_at;
    issue.updated_at = s.updated_at;
    issue.close_reason.clear();
    issue.comments.reserve(s.comments.size());
    for (const auto& c : s.comments)
        issue.comments.push_back(
            {Text(c.id), Text(c.issue_id), Text(c.author), Text(c.text), Text(c.created_at)});
    issue.implementation = s.implementation;
    return issue;
}

}  // namespace telmoro::issues
