// What the interface benchmarks share: a backend that counts frame bytes, the
// counter that reports them, and the server's shape of a generated issue.
#pragma once

#include <benchmark/benchmark.h>

#include <cstddef>
#include <string_view>

#include "issues/issue.hpp"
#include "net/messages.hpp"
#include "tui/term/backend.hpp"

namespace telmoro::bench {

// Counts what a frame would write to a 200x60 terminal.
class CountingBackend final : public tui::term::Backend {
  public:
    Result<tui::term::Size> size() override { return tui::term::Size{200, 60}; }
    Status write(std::string_view bytes) override {
        bytes_ += bytes.size();
        return {};
    }
    Status flush() override { return {}; }
    std::size_t bytes_ = 0;
};

// The bytes a frame wrote on average, as the benchmark's counter.
inline void report_bytes_per_frame(benchmark::State& state, const CountingBackend& backend) {
    state.counters["bytes_per_frame"] =
        benchmark::Counter(static_cast<double>(backend.bytes_), benchmark::Counter::kAvgIterations);
}

inline rpc::IssueSummary summary_of(const issues::Issue& i) {
    rpc::IssueSummary s;
    s.id = i.id;
    s.title = i.title;
    s.description = i.description;
    s.status = i.status;
    s.priority = i.priority;
    s.issue_type = i.issue_type;
    s.assignee = i.assignee;
    s.labels = i.labels;
    s.parent_id = i.parent_id;
    s.blocked_by = i.blocked_by;
    s.blocks = i.blocks;
    s.relates_to = i.relates_to;
    s.created_at = i.created_at;
    s.updated_at = i.updated_at;
    for (const auto& c : i.comments)
        s.comments.push_back({c.id, c.issue_id, c.author, c.text, c.created_at});
    s.implementation = i.implementation;
    return s;
}

}  // namespace telmoro::bench
