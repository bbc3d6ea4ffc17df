// Error values with a chain of causes, and the Result type every operation returns.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace telmoro {

class Error {
public:
    Error() = default;
    explicit Error(std::string message) : message_(std::move(message)) {}

    const std::string& message() const { return message_; }
    // Causes in chain order: the first is the error this one was made from.
    const std::vector<std::string>& causes() const { return causes_; }

    // A new error whose message is `message` and whose first cause is this one.
    Error context(std::string message) const {
        Error outer(std::move(message));
        outer.causes_.reserve(causes_.size() + 1);
        outer.causes_.push_back(message_);
        outer.causes_.insert(outer.causes_.end(), causes_.begin(), causes_.end());
        return outer;
    }

    Error& add_cause(std::string cause) {
        causes_.push_back(std::move(cause));
        return *this;
    }

    friend bool operator==(const Error&, const Error&) = default;

private:
    std::string message_;
    std::vector<std::string> causes_;
};

template <class T>
using Result = std::expected<T, Error>;
using Status = std::expected<void, Error>;

inline std::unexpected<Error> fail(std::string message) {
    return std::unexpected<Error>(Error(std::move(message)));
}
inline std::unexpected<Error> fail(Error error) { return std::unexpected<Error>(std::move(error)); }

// Adds context to the error of a failed result; a success passes through.
template <class T>
Result<T> with_context(Result<T> result, std::string message) {
    if (!result) return std::unexpected<Error>(result.error().context(std::move(message)));
    return result;
}

// Propagates the error of `expr` (a Result) out of the enclosing function.
#define TELMORO_TRY(expr)                                                      \
    do {                                                                       \
        if (auto telmoro_try_r_ = (expr); !telmoro_try_r_)                     \
            return std::unexpected<::telmoro::Error>(std::move(telmoro_try_r_).error()); \
    } while (0)

}  // namespace telmoro
