// The issue file's line rules applied to text that arrives in pieces.
#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "issues/issue.hpp"
#include "issues/jsonl.hpp"

namespace telmoro::issues {

// Parses each line as soon as it is whole, while the rest is still on its
// way (the output of git, say). Same rules as parse_jsonl.
class JsonlStream {
  public:
    explicit JsonlStream(ParseOptions options = {});
    ~JsonlStream();
    JsonlStream(const JsonlStream&) = delete;
    JsonlStream& operator=(const JsonlStream&) = delete;

    // The size of the whole text, when known before it comes: one block
    // then holds it all.
    void expect(std::size_t size);
    void feed(std::string_view piece);
    // The issues; a last line without a newline counts.
    std::vector<Issue> finish() &&;

  private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace telmoro::issues
