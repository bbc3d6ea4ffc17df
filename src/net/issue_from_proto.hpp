// Turns an issue as the server sends it into the stored Issue record.
#pragma once

#include "issues/issue.hpp"
#include "net/messages.hpp"

namespace telmoro::issues {

// Same id, title, description, type, assignee, lists, dates, comments and
// implementation; status and priority normalised as the issue-file reader
// does; `children` dropped; owner, close_reason, duplicates and
// superseded_by empty.
Issue issue_from_proto(const rpc::IssueSummary& summary);

}  // namespace telmoro::issues
