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

    // Reads one JSON value into `out`, reusing its buffers. `padded`: at least
    // 64 readable bytes follow `text` (saves a copy). On rejection returns
    // false, `out` is unspecified and reason() says why.
    bool read(std::string_view text, bool padded, Issue& out);
    const std::string& reason() const { return reason_; }

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    std::string reason_;
};

}  // namespace telmoro::issues
