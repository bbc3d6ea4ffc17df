/*
 * Exercises the error chain type: context moves the current message into the cause list behind a
 * new one, with_context does that only for a failed Result, and TELMORO_TRY returns early from the
 * enclosing function on failure. It also checks that OS errors are worded as the system's message
 * followed by "(os error N)".
 */
#include "util/error.hpp"

#include <gtest/gtest.h>

#include <cerrno>

#include "util/os_error.hpp"

namespace telmoro {
namespace {

// The causes list runs from the most recent context down to the first cause: each context call
// pushes the old message onto the front, while add_cause appended "device 3" at the end.
TEST(Error, ContextPutsNewMessageInFrontAndKeepsChain) {
    const Error inner = Error("disk full").add_cause("device 3");
    const Error outer = inner.context("Failed to save").context("Failed to sync");
    EXPECT_EQ(outer.message(), "Failed to sync");
    EXPECT_EQ(outer.causes(),
              (std::vector<std::string>{"Failed to save", "disk full", "device 3"}));
}

TEST(Error, WithContextPassesSuccessThrough) {
    Result<int> ok = 5;
    EXPECT_EQ(*with_context(ok, "ignored"), 5);
    Result<int> bad = fail("low");
    const auto r = with_context(bad, "high");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "high");
    EXPECT_EQ(r.error().causes(), std::vector<std::string>{"low"});
}

// The first TELMORO_TRY gets an empty, successful Status and falls through; only the second can
// leave the function early with its error.
Status try_twice(bool fail_second) {
    TELMORO_TRY(Status{});
    TELMORO_TRY(fail_second ? Status(fail("second")) : Status{});
    return {};
}

TEST(Error, TryPropagates) {
    EXPECT_TRUE(try_twice(false));
    EXPECT_EQ(try_twice(true).error().message(), "second");
}

// The numbers in the expected text are the platform's errno values; last_os_error reads whatever
// errno currently holds, set here just before the call.
TEST(OsError, WordedAsTheSystemWordsIt) {
    EXPECT_EQ(util::os_error_text(ENOENT), "No such file or directory (os error 2)");
    EXPECT_EQ(util::os_error(EACCES).message(), "Permission denied (os error 13)");
    EXPECT_TRUE(util::os_error(EISDIR).causes().empty());
    errno = EEXIST;
    EXPECT_EQ(util::last_os_error().message(), "File exists (os error 17)");
}

}  // namespace
}  // namespace telmoro
