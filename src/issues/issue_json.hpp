// The stored JSON object form of issues and comments: exact writer and strict reader.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "issues/issue.hpp"
#include "util/error.hpp"

namespace telmoro::issues {

// Where the writers put their bytes: room that grows on demand.
class JsonSink {
  public:
    virtual ~JsonSink() = default;
    void put(char c) {
        *room(1) = c;
        ++pos_;
    }
    void put(std::string_view bytes);
    // `text` as a JSON string, escaped as below.
    void string(std::string_view text);
    // The same; a text read in its written form is copied as it stands.
    void string(const Text& text);

  protected:
    char* room(std::size_t size) {
        if (std::size_t(end_ - pos_) < size) grow(size);
        return pos_;
    }
    // Makes room for `need` more bytes after pos_.
    virtual void grow(std::size_t need) = 0;
    char* pos_ = nullptr;
    char* end_ = nullptr;
};

// Appends `text` as a JSON string (with its quotes) using the stored escaping:
// \" \\ \b \t \n \f \r, other controls as \u00xx, everything else verbatim.
void append_json_string(std::string& out, std::string_view text);

// Compact objects with every key always present, in record order.
void append_issue_json(std::string& out, const Issue& issue);
void write_issue_json(JsonSink& out, const Issue& issue);
void write_comment_json(JsonSink& out, const Comment& comment);
void append_comment_json(std::string& out, const Comment& comment);
std::string issue_to_json(const Issue& issue);
std::string comment_to_json(const Comment& comment);
// "[{...},{...}]" without white space.
std::string issues_to_json_array(const std::vector<Issue>& issues);
std::string comments_to_json_array(const std::vector<Comment>& comments);

// The strict record reader: one JSON value (object or positional array) to an
// Issue. Changes no value (no normalisation). The error says why the text was
// rejected; callers skipping lines need not show it.
Result<Issue> parse_issue(std::string_view json_text);

}  // namespace telmoro::issues
