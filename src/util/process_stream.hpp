// Starting a child whose standard output is read while it still writes.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "util/process.hpp"

namespace telmoro::util {

// run_process, with standard output handed to `on_stdout` piece by piece as
// it arrives instead of being captured (so that it can be parsed while the
// child still writes); standard error is captured as usual.
Result<ProcessOutput> run_process_streaming(const std::vector<std::string>& argv,
                                            const ProcessOptions& options,
                                            const std::function<void(std::string_view)>& on_stdout);

}  // namespace telmoro::util
