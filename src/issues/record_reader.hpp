// Reusable strict record reader for reading many lines (keeps its parser and buffers).
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "issues/issue.hpp"

namespace telmoro::issues {

class RecordReader {
  public:
    RecordReader();
    ~RecordReader();
    RecordReader(const RecordReader&) = delete;
    RecordReader& operator=(const RecordReader&) = delete;

    enum class Outcome { accepted, rejected, invalid_utf8 };

    // Reads one JSON value into `out`, reusing its buffers. `padded`: at least
    // 64 readable bytes follow `text` (saves a copy). Unless accepted, `out` is
    // unspecified and reason() says why. Every accepted or merely rejected
    // text is valid UTF-8, so a file's lines need no separate check.
    Outcome read(std::string_view text, bool padded, Issue& out);
    const std::string& reason() const { return reason_; }

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    std::string reason_;
};

}  // namespace telmoro::issues
