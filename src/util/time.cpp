/*
 * Converts between Unix seconds and RFC 3339 text. Formatting goes through gmtime_r and always
 * ends in "Z" with whole seconds. Parsing walks the text with Cursor, checks each field only once
 * the whole text has matched, and turns the date into a day count with days_from_civil before it
 * applies the offset.
 */
#include "util/time.hpp"

#include <chrono>
#include <cstdio>
#include <ctime>

namespace telmoro::util {
namespace {

// Days since 1970-01-01 of a proleptic Gregorian date.
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
    // Counting years from March puts the leap day at the end of its year; January and February
    // belong to the year before.
    y -= m <= 2;
    // Floor division, so negative years fall into the earlier 400-year era.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    // Day of the year counted from March 1; January 1 gives (153 * 10 + 2) / 5 + 0 = 306.
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // Trace for 1970-01-01: y = 1969, era = 4, yoe = 369, doe = 134685 + 92 - 3 + 306 = 135080,
    // and 4 * 146097 + 135080 = 719468, so the result is 0.
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

unsigned days_in_month(std::int64_t y, unsigned m) {
    static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Gregorian rule: 2000 is a leap year and 1900 is not.
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    return m == 2 && leap ? 29 : kDays[m - 1];
}

// Forward-only reader over the text. Each method moves the position only when it succeeds, so a
// failed match leaves the cursor where it was.
class Cursor {
  public:
    explicit Cursor(std::string_view s) : s_(s) {}
    bool digits(std::size_t n, unsigned& out) {
        // Requires exactly n digits; with fewer bytes left, or any non-digit among them, nothing
        // is consumed.
        if (s_.size() - pos_ < n) return false;
        unsigned v = 0;
        for (std::size_t k = 0; k < n; ++k) {
            const char c = s_[pos_ + k];
            if (c < '0' || c > '9') return false;
            v = v * 10 + static_cast<unsigned>(c - '0');
        }
        pos_ += n;
        out = v;
        return true;
    }
    bool literal(char c) {
        if (pos_ < s_.size() && s_[pos_] == c) {
            ++pos_;
            return true;
        }
        return false;
    }
    bool one_of(std::string_view set, char& out) {
        if (pos_ < s_.size() && set.find(s_[pos_]) != std::string_view::npos) {
            out = s_[pos_++];
            return true;
        }
        return false;
    }
    bool skip_digits() {
        const std::size_t start = pos_;
        while (pos_ < s_.size() && s_[pos_] >= '0' && s_[pos_] <= '9') ++pos_;
        return pos_ > start;
    }
    bool at_end() const { return pos_ == s_.size(); }

  private:
    std::string_view s_;
    std::size_t pos_ = 0;
};

}  // namespace

std::int64_t unix_now() {
    using namespace std::chrono;
    return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

std::int64_t unix_now_ms() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

std::string format_rfc3339(std::int64_t unix_seconds) {
    const auto t = static_cast<std::time_t>(unix_seconds);
    std::tm tm{};
    // If the seconds cannot be broken down, the text falls back to the epoch.
    if (!gmtime_r(&t, &tm)) return "1970-01-01T00:00:00Z";
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02dZ", tm.tm_year + 1900,
                  tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
    return buf;
}

std::string now_rfc3339() {
    return format_rfc3339(unix_now());
}

// date-time = full-date ("T" / "t" / " ") full-time, time-offset = "Z" / "z" / ("+" / "-") HH:MM.
// A leap second (:60) counts as the second before it.
std::optional<std::int64_t> parse_rfc3339(std::string_view text) {
    Cursor c(text);
    unsigned year, month, day, hour, minute, second;
    char sep;
    if (!c.digits(4, year) || !c.literal('-') || !c.digits(2, month) || !c.literal('-') ||
        !c.digits(2, day) || !c.one_of("Tt ", sep) || !c.digits(2, hour) || !c.literal(':') ||
        !c.digits(2, minute) || !c.literal(':') || !c.digits(2, second))
        return std::nullopt;
    // A '.' must be followed by at least one digit; the fraction is skipped and not rounded in.
    if (c.literal('.') && !c.skip_digits()) return std::nullopt;
    std::int64_t offset = 0;
    char sign;
    if (c.one_of("Zz", sign)) {
        offset = 0;
    } else if (c.one_of("+-", sign)) {
        unsigned oh, om;
        if (!c.digits(2, oh) || !c.literal(':') || !c.digits(2, om) || oh > 23 || om > 59)
            return std::nullopt;
        // "+05:30" gives 19800 seconds, which is subtracted below, so local 12:00+05:30 becomes
        // 06:30 UTC.
        offset = (static_cast<std::int64_t>(oh) * 60 + om) * 60;
        if (sign == '-') offset = -offset;
    } else {
        return std::nullopt;
    }
    // Text left over after the offset rejects the whole input.
    if (!c.at_end()) return std::nullopt;
    // Range checks come after the full match. The day limit depends on the year, so 2023-02-29 is
    // rejected and 2024-02-29 passes.
    if (month < 1 || month > 12 || day < 1 || day > days_in_month(year, month) || hour > 23 ||
        minute > 59 || second > 60)
        return std::nullopt;
    if (second == 60) second = 59;
    const std::int64_t days = days_from_civil(year, month, day);
    // 1970-01-02T00:00:00Z gives 1 * 86400 = 86400.
    return days * 86400 + hour * 3600 + minute * 60 + second - offset;
}

}  // namespace telmoro::util
