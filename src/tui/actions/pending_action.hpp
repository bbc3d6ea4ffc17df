// Work queued by a key handler that needs the whole terminal.
#pragma once

#include <string>
#include <variant>

namespace telmoro::tui {

// Names which text of an issue an edit replaces. Every alternative has an issue_id, which
// target_issue_id in edit.cpp relies on.
struct EditTarget {
    struct Comment {
        std::string issue_id;
        // Selects the comment whose text is overwritten.
        std::string comment_id;
        friend bool operator==(const Comment&, const Comment&) = default;
    };
    // Only the issue is named; the comment's id is generated when the edit is applied.
    struct NewComment {
        std::string issue_id;
        friend bool operator==(const NewComment&, const NewComment&) = default;
    };
    struct Implementation {
        std::string issue_id;
        friend bool operator==(const Implementation&, const Implementation&) = default;
    };
    struct Description {
        std::string issue_id;
        friend bool operator==(const Description&, const Description&) = default;
    };
    // The defaulted equality compares the alternative first, so Implementation{"x"} and
    // Description{"x"} differ.
    std::variant<Comment, NewComment, Implementation, Description> value;
    friend bool operator==(const EditTarget&, const EditTarget&) = default;
};

// Queued by a key handler and run by handle_pending_action, which dispatches on the alternative
// and reports failures on the screen that queued it.
struct PendingAction {
    struct AddServer {
        std::string server_url;
        std::string alias;
        friend bool operator==(const AddServer&, const AddServer&) = default;
    };
    struct Relogin {
        std::string alias;
        friend bool operator==(const Relogin&, const Relogin&) = default;
    };
    struct ChangePassword {
        std::string alias;
        friend bool operator==(const ChangePassword&, const ChangePassword&) = default;
    };
    struct Edit {
        EditTarget target;
        // Written into the temporary file the editor opens.
        std::string initial_text;
        friend bool operator==(const Edit&, const Edit&) = default;
    };
    struct Sync {
        friend bool operator==(const Sync&, const Sync&) = default;
    };
    struct CreateIssue {
        // The title, type and priority are shown in the editor's seed comment and copied into the
        // new issue as given.
        std::string title;
        std::string issue_type;
        std::string priority;
        friend bool operator==(const CreateIssue&, const CreateIssue&) = default;
    };
    // The alternatives' order is the action's stored tag.
    std::variant<AddServer, Relogin, ChangePassword, Edit, Sync, CreateIssue> value;
    friend bool operator==(const PendingAction&, const PendingAction&) = default;
};

}  // namespace telmoro::tui
