// Reusable strict record reader for reading many lines (keeps its parser and buffers).
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "issues/issue.hpp"
#include "issues/text.hpp"

namespace telmoro::issues {

class RecordReader {
  public:
    RecordReader();
    ~RecordReader();
    RecordReader(const RecordReader&) = delete;
    RecordReader& operator=(const RecordReader&) = delete;

    enum class Outcome { accepted, rejected, invalid_utf8 };

    // Reads one JSON value into `out`. `padded`: at least 64 readable bytes
    // follow `text` (saves a copy). The texts go to `arena`, which no other
    // thread may see yet: with `kept` (`text` lives as long as the arena) a
    // string without escapes is viewed where it stands, else copied in.
    // Unless accepted, `out` is unspecified and reason() says why. Every
    // accepted or merely rejected text is valid UTF-8, so a file's lines need
    // no separate check.
    Outcome read(std::string_view text, bool padded, Arena& arena, bool kept, Issue& out);
    const std::string& reason() const { return reason_; }

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    std::string reason_;
};

}  // namespace telmoro::issues
