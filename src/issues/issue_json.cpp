// The stored JSON form: exact writer and strict reader (simdjson, with an exact
// fallback for the numbers simdjson refuses).
#include "issues/issue_json.hpp"

#include <simdjson.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "issues/record_reader.hpp"
#include "util/utf8.hpp"

namespace telmoro::issues {

// ---------------------------------------------------------------- writer

namespace {

constexpr char kHex[] = "0123456789abcdef";

// True when any of the 8 bytes needs escaping: below 0x20, '"' or '\\'.
inline bool word_needs_escape(std::uint64_t w) {
    constexpr std::uint64_t kOnes = 0x0101010101010101ull;
    constexpr std::uint64_t kHigh = 0x8080808080808080ull;
    auto has_zero = [](std::uint64_t v) { return (v - kOnes) & ~v & kHigh; };
    std::uint64_t below_space = (w - kOnes * 0x20) & ~w & kHigh;
    return (below_space | has_zero(w ^ (kOnes * '"')) | has_zero(w ^ (kOnes * '\\'))) != 0;
}

inline void append_escape(std::string& out, unsigned char c) {
    switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\r':
            out += "\\r";
            break;
        default: {
            const char u[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 15]};
            out.append(u, 6);
        }
    }
}

inline bool needs_escape(unsigned char c) {
    return c < 0x20 || c == '"' || c == '\\';
}

void append_string_list(std::string& out, const std::vector<std::string>& list) {
    out.push_back('[');
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (i) out.push_back(',');
        append_json_string(out, list[i]);
    }
    out.push_back(']');
}

}  // namespace

void append_json_string(std::string& out, std::string_view text) {
    out.push_back('"');
    const char* p = text.data();
    const char* end = p + text.size();
    const char* run = p;
    while (p < end) {
        // Most text needs no escape: skip it sixteen or eight bytes at a time.
#if defined(__SSE2__)
        while (end - p >= 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            // Unsigned "below 0x20" as a signed compare of the bytes shifted by 0x80.
            const __m128i control = _mm_cmplt_epi8(_mm_xor_si128(v, _mm_set1_epi8(char(0x80))),
                                                   _mm_set1_epi8(char(0xA0)));
            const __m128i quote = _mm_cmpeq_epi8(v, _mm_set1_epi8('"'));
            const __m128i backslash = _mm_cmpeq_epi8(v, _mm_set1_epi8('\\'));
            const int mask =
                _mm_movemask_epi8(_mm_or_si128(control, _mm_or_si128(quote, backslash)));
            if (mask) {
                p += __builtin_ctz(static_cast<unsigned>(mask));
                break;
            }
            p += 16;
        }
#endif
        while (end - p >= 8) {
            std::uint64_t w;
            std::memcpy(&w, p, 8);
            if (word_needs_escape(w)) break;
            p += 8;
        }
        if (p >= end) break;
        auto c = static_cast<unsigned char>(*p);
        if (needs_escape(c)) {
            out.append(run, p);
            append_escape(out, c);
            run = p + 1;
        }
        ++p;
    }
    out.append(run, end);
    out.push_back('"');
}

void append_comment_json(std::string& out, const Comment& c) {
    out += "{\"id\":";
    append_json_string(out, c.id);
    out += ",\"issue_id\":";
    append_json_string(out, c.issue_id);
    out += ",\"author\":";
    append_json_string(out, c.author);
    out += ",\"text\":";
    append_json_string(out, c.text);
    out += ",\"created_at\":";
    append_json_string(out, c.created_at);
    out.push_back('}');
}

void append_issue_json(std::string& out, const Issue& i) {
    out += "{\"id\":";
    append_json_string(out, i.id);
    out += ",\"title\":";
    append_json_string(out, i.title);
    out += ",\"description\":";
    append_json_string(out, i.description);
    out += ",\"status\":";
    append_json_string(out, i.status);
    out += ",\"priority\":";
    append_json_string(out, i.priority);
    out += ",\"issue_type\":";
    append_json_string(out, i.issue_type);
    out += ",\"assignee\":";
    append_json_string(out, i.assignee);
    out += ",\"owner\":";
    append_json_string(out, i.owner);
    out += ",\"labels\":";
    append_string_list(out, i.labels);
    out += ",\"parent_id\":";
    append_json_string(out, i.parent_id);
    out += ",\"blocked_by\":";
    append_string_list(out, i.blocked_by);
    out += ",\"blocks\":";
    append_string_list(out, i.blocks);
    out += ",\"relates_to\":";
    append_string_list(out, i.relates_to);
    out += ",\"created_at\":";
    append_json_string(out, i.created_at);
    out += ",\"updated_at\":";
    append_json_string(out, i.updated_at);
    out += ",\"close_reason\":";
    append_json_string(out, i.close_reason);
    out += ",\"comments\":[";
    for (std::size_t k = 0; k < i.comments.size(); ++k) {
        if (k) out.push_back(',');
        append_comment_json(out, i.comments[k]);
    }
    out += "],\"implementation\":";
    append_json_string(out, i.implementation);
    out += ",\"duplicates\":";
    append_json_string(out, i.duplicates);
    out += ",\"superseded_by\":";
    append_json_string(out, i.superseded_by);
    out.push_back('}');
}

std::string issue_to_json(const Issue& issue) {
    std::string out;
    append_issue_json(out, issue);
    return out;
}

std::string comment_to_json(const Comment& comment) {
    std::string out;
    append_comment_json(out, comment);
    return out;
}

std::string issues_to_json_array(const std::vector<Issue>& issues) {
    std::string out = "[";
    for (std::size_t k = 0; k < issues.size(); ++k) {
        if (k) out.push_back(',');
        append_issue_json(out, issues[k]);
    }
    out.push_back(']');
    return out;
}

std::string comments_to_json_array(const std::vector<Comment>& comments) {
    std::string out = "[";
    for (std::size_t k = 0; k < comments.size(); ++k) {
        if (k) out.push_back(',');
        append_comment_json(out, comments[k]);
    }
    out.push_back(']');
    return out;
}

// ---------------------------------------------------------------- reader

namespace {

enum class Kind { object, array, string, number, boolean, null };

enum IssueField : int {
    kId,
    kTitle,
    kDescription,
    kStatus,
    kPriority,
    kIssueType,
    kAssignee,
    kOwner,
    kLabels,
    kParentId,
    kBlockedBy,
    kBlocks,
    kRelatesTo,
    kCreatedAt,
    kUpdatedAt,
    kCloseReason,
    kComments,
    kImplementation,
    kDuplicates,
    kSupersededBy,
    kIssueFieldCount
};

constexpr std::string_view kIssueKeys[kIssueFieldCount] = {
    "id",           "title",    "description",    "status",     "priority",
    "issue_type",   "assignee", "owner",          "labels",     "parent_id",
    "blocked_by",   "blocks",   "relates_to",     "created_at", "updated_at",
    "close_reason", "comments", "implementation", "duplicates", "superseded_by"};

enum CommentField : int { kCId, kCIssueId, kCAuthor, kCText, kCCreatedAt, kCommentFieldCount };
constexpr std::string_view kCommentKeys[kCommentFieldCount] = {"id", "issue_id", "author", "text",
                                                               "created_at"};

// Stored lines have their keys in record order, so try the expected key first.
int issue_field_of(std::string_view key, int expected) {
    if (expected < kIssueFieldCount && key == kIssueKeys[expected]) return expected;
    for (int f = 0; f < kIssueFieldCount; ++f) {
        if (key == kIssueKeys[f]) return f;
    }
    if (key == "type") return kIssueType;
    return -1;
}

int comment_field_of(std::string_view key, int expected) {
    if (expected < kCommentFieldCount && key == kCommentKeys[expected]) return expected;
    for (int f = 0; f < kCommentFieldCount; ++f) {
        if (key == kCommentKeys[f]) return f;
    }
    return -1;
}

// Shortest digits that read back as `d`, written without an exponent
// ("2", "1.5", "100", "123456789012345680000000000000").
bool double_text(double d, std::string& out) {
    if (!std::isfinite(d)) return false;
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
    if (r.ec != std::errc()) return false;
    std::string_view s(buf, std::size_t(r.ptr - buf));  // [-]D[.DDD]e(+|-)XX
    out.clear();
    if (s.front() == '-') {
        out.push_back('-');
        s.remove_prefix(1);
    }
    const std::size_t e = s.find('e');
    std::string digits;
    for (char c : s.substr(0, e)) {
        if (c != '.') digits.push_back(c);
    }
    int exponent = 0;
    std::string_view exp_text = s.substr(e + 1);
    const bool negative = exp_text.front() == '-';
    exp_text.remove_prefix(1);
    std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), exponent);
    if (negative) exponent = -exponent;

    const long point = long(exponent) + 1;  // digits before the decimal point
    if (point <= 0) {
        out.append("0.").append(std::size_t(-point), '0').append(digits);
    } else if (std::size_t(point) >= digits.size()) {
        out.append(digits).append(std::size_t(point) - digits.size(), '0');
    } else {
        out.append(digits, 0, std::size_t(point)).append(".").append(digits, std::size_t(point));
    }
    return true;
}

template <class T>
void integer_text(T v, std::string& out) {
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.assign(buf, r.ptr);
}

// ----- simdjson's DOM

struct DomAccess {
    using Value = simdjson::dom::element;

    static Kind kind(const Value& v) {
        switch (v.type()) {
            case simdjson::dom::element_type::OBJECT:
                return Kind::object;
            case simdjson::dom::element_type::ARRAY:
                return Kind::array;
            case simdjson::dom::element_type::STRING:
                return Kind::string;
            case simdjson::dom::element_type::BOOL:
                return Kind::boolean;
            case simdjson::dom::element_type::NULL_VALUE:
                return Kind::null;
            default:
                return Kind::number;
        }
    }
    // Callers have checked the kind, so these conversions cannot fail.
    static std::string_view string(const Value& v) {
        std::string_view s;
        if (v.get(s) != simdjson::SUCCESS) s = {};
        return s;
    }
    static bool number_text(const Value& v, std::string& out) {
        switch (v.type()) {
            case simdjson::dom::element_type::INT64: {
                std::int64_t i = 0;
                if (v.get(i) != simdjson::SUCCESS) i = {};
                integer_text(i, out);
                return true;
            }
            case simdjson::dom::element_type::UINT64: {
                std::uint64_t u = 0;
                if (v.get(u) != simdjson::SUCCESS) u = {};
                integer_text(u, out);
                return true;
            }
            default: {
                double d = 0;
                if (v.get(d) != simdjson::SUCCESS) d = {};
                return double_text(d, out);
            }
        }
    }
    static simdjson::dom::array array(const Value& v) {
        simdjson::dom::array a;
        if (v.get(a) != simdjson::SUCCESS) a = {};
        return a;
    }
    static std::size_t size(const Value& v) { return array(v).size(); }
    template <class F>
    static bool each_element(const Value& v, F&& f) {
        for (Value e : array(v)) {
            if (!f(e)) return false;
        }
        return true;
    }
    template <class F>
    static bool each_member(const Value& v, F&& f) {
        simdjson::dom::object o;
        if (v.get(o) != simdjson::SUCCESS) o = {};
        for (auto kv : o) {
            if (!f(kv.key, kv.value)) return false;
        }
        return true;
    }
};

// ----- exact fallback: a small strict parser that keeps numbers as written

struct Node {
    Kind kind = Kind::null;
    std::string text;  // string content, or the number as written
    std::vector<Node> items;
    std::vector<std::string> keys;  // object keys, parallel to items
};

class ExactParser {
  public:
    explicit ExactParser(std::string_view s) : s_(s) {}

    bool parse(Node& root) {
        skip_ws();
        if (!value(root, 0)) return false;
        skip_ws();
        return pos_ == s_.size();
    }

  private:
    static constexpr int kMaxDepth = 1024;

    void skip_ws() {
        while (pos_ < s_.size() &&
               (s_[pos_] == ' ' || s_[pos_] == '\t' || s_[pos_] == '\n' || s_[pos_] == '\r')) {
            ++pos_;
        }
    }
    bool literal(std::string_view word) {
        if (s_.substr(pos_, word.size()) != word) return false;
        pos_ += word.size();
        return true;
    }
    bool value(Node& n, int depth) {
        if (pos_ >= s_.size() || depth > kMaxDepth) return false;
        switch (s_[pos_]) {
            case '{':
                return object(n, depth);
            case '[':
                return array(n, depth);
            case '"':
                n.kind = Kind::string;
                return string(n.text);
            case 't':
                n.kind = Kind::boolean;
                return literal("true");
            case 'f':
                n.kind = Kind::boolean;
                return literal("false");
            case 'n':
                n.kind = Kind::null;
                return literal("null");
            default:
                n.kind = Kind::number;
                return number(n.text);
        }
    }
    bool object(Node& n, int depth) {
        n.kind = Kind::object;
        ++pos_;
        skip_ws();
        if (pos_ < s_.size() && s_[pos_] == '}') return ++pos_, true;
        while (true) {
            skip_ws();
            if (pos_ >= s_.size() || s_[pos_] != '"') return false;
            n.keys.emplace_back();
            if (!string(n.keys.back())) return false;
            skip_ws();
            if (pos_ >= s_.size() || s_[pos_] != ':') return false;
            ++pos_;
            skip_ws();
            n.items.emplace_back();
            if (!value(n.items.back(), depth + 1)) return false;
            skip_ws();
            if (pos_ >= s_.size()) return false;
            if (s_[pos_] == '}') return ++pos_, true;
            if (s_[pos_] != ',') return false;
            ++pos_;
        }
    }
    bool array(Node& n, int depth) {
        n.kind = Kind::array;
        ++pos_;
        skip_ws();
        if (pos_ < s_.size() && s_[pos_] == ']') return ++pos_, true;
        while (true) {
            skip_ws();
            n.items.emplace_back();
            if (!value(n.items.back(), depth + 1)) return false;
            skip_ws();
            if (pos_ >= s_.size()) return false;
            if (s_[pos_] == ']') return ++pos_, true;
            if (s_[pos_] != ',') return false;
            ++pos_;
        }
    }
    bool hex4(std::uint32_t& v) {
        if (s_.size() - pos_ < 4) return false;
        v = 0;
        for (int k = 0; k < 4; ++k) {
            char c = s_[pos_++];
            v <<= 4;
            if (c >= '0' && c <= '9')
                v |= std::uint32_t(c - '0');
            else if (c >= 'a' && c <= 'f')
                v |= std::uint32_t(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F')
                v |= std::uint32_t(c - 'A' + 10);
            else
                return false;
        }
        return true;
    }
    bool string(std::string& out) {
        ++pos_;
        while (pos_ < s_.size()) {
            auto c = static_cast<unsigned char>(s_[pos_]);
            if (c == '"') return ++pos_, true;
            if (c < 0x20) return false;
            if (c != '\\') {
                out.push_back(char(c));
                ++pos_;
                continue;
            }
            if (++pos_ >= s_.size()) return false;
            char e = s_[pos_++];
            switch (e) {
                case '"':
                    out.push_back('"');
                    break;
                case '\\':
                    out.push_back('\\');
                    break;
                case '/':
                    out.push_back('/');
                    break;
                case 'b':
                    out.push_back('\b');
                    break;
                case 'f':
                    out.push_back('\f');
                    break;
                case 'n':
                    out.push_back('\n');
                    break;
                case 'r':
                    out.push_back('\r');
                    break;
                case 't':
                    out.push_back('\t');
                    break;
                case 'u': {
                    std::uint32_t cp;
                    if (!hex4(cp)) return false;
                    if (cp >= 0xDC00 && cp <= 0xDFFF) return false;
                    if (cp >= 0xD800 && cp <= 0xDBFF) {
                        std::uint32_t low;
                        if (!literal("\\u") || !hex4(low) || low < 0xDC00 || low > 0xDFFF)
                            return false;
                        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                    }
                    util::append_utf8(out, char32_t(cp));
                    break;
                }
                default:
                    return false;
            }
        }
        return false;
    }
    bool digits() {
        std::size_t start = pos_;
        while (pos_ < s_.size() && s_[pos_] >= '0' && s_[pos_] <= '9') ++pos_;
        return pos_ > start;
    }
    bool number(std::string& out) {
        std::size_t start = pos_;
        if (pos_ < s_.size() && s_[pos_] == '-') ++pos_;
        if (pos_ >= s_.size()) return false;
        if (s_[pos_] == '0')
            ++pos_;
        else if (!digits())
            return false;
        if (pos_ < s_.size() && s_[pos_] == '.') {
            ++pos_;
            if (!digits()) return false;
        }
        if (pos_ < s_.size() && (s_[pos_] == 'e' || s_[pos_] == 'E')) {
            ++pos_;
            if (pos_ < s_.size() && (s_[pos_] == '+' || s_[pos_] == '-')) ++pos_;
            if (!digits()) return false;
        }
        out.assign(s_.substr(start, pos_ - start));
        return true;
    }

    std::string_view s_;
    std::size_t pos_ = 0;
};

// Whether a number whose double conversion is out of range is too large
// (rather than too small to be anything but zero).
bool overflows(std::string_view lexeme) {
    std::size_t p = lexeme[0] == '-' ? 1 : 0;
    std::size_t int_end = lexeme.find_first_of(".eE", p);
    if (int_end == std::string_view::npos) int_end = lexeme.size();
    std::string_view int_part = lexeme.substr(p, int_end - p);
    long long magnitude;
    if (int_part != "0") {
        magnitude = static_cast<long long>(int_part.size()) - 1;
    } else {
        magnitude = -1;
        std::size_t q = int_end + 1;
        while (int_end < lexeme.size() && lexeme[int_end] == '.' && q < lexeme.size() &&
               lexeme[q] == '0') {
            --magnitude;
            ++q;
        }
    }
    std::size_t e = lexeme.find_first_of("eE");
    if (e != std::string_view::npos) {
        std::size_t q = e + 1;
        bool negative = lexeme[q] == '-';
        if (lexeme[q] == '-' || lexeme[q] == '+') ++q;
        long long exp = 0;
        for (; q < lexeme.size(); ++q)
            exp = std::min(exp * 10 + (lexeme[q] - '0'), 1'000'000'000'000LL);
        magnitude += negative ? -exp : exp;
    }
    return magnitude > 0;
}

struct NodeAccess {
    using Value = Node;

    static Kind kind(const Value& v) { return v.kind; }
    static std::string_view string(const Value& v) { return v.text; }
    static bool number_text(const Value& v, std::string& out) {
        std::string_view lex = v.text;
        const char* b = lex.data();
        const char* e = b + lex.size();
        if (lex.find_first_of(".eE") == std::string_view::npos) {
            if (lex[0] == '-') {
                std::int64_t i;
                if (auto r = std::from_chars(b, e, i); r.ec == std::errc() && r.ptr == e) {
                    integer_text(i, out);
                    return true;
                }
            } else {
                std::uint64_t u;
                if (auto r = std::from_chars(b, e, u); r.ec == std::errc() && r.ptr == e) {
                    integer_text(u, out);
                    return true;
                }
            }
        }
        double d;
        auto r = std::from_chars(b, e, d);
        if (r.ec == std::errc::result_out_of_range) {
            if (overflows(lex)) return false;
            d = lex[0] == '-' ? -0.0 : 0.0;
        } else if (r.ec != std::errc()) {
            return false;
        }
        return double_text(d, out);
    }
    static std::size_t size(const Value& v) { return v.items.size(); }
    template <class F>
    static bool each_element(const Value& v, F&& f) {
        for (const Node& e : v.items) {
            if (!f(e)) return false;
        }
        return true;
    }
    template <class F>
    static bool each_member(const Value& v, F&& f) {
        for (std::size_t k = 0; k < v.items.size(); ++k) {
            if (!f(std::string_view(v.keys[k]), v.items[k])) return false;
        }
        return true;
    }
};

// ----- the record rules, shared by both representations

template <class A>
class Rules {
  public:
    using Value = typename A::Value;

    explicit Rules(std::string& reason) : reason_(reason) {}

    bool issue(const Value& v, Issue& out) {
        reset(out);
        switch (A::kind(v)) {
            case Kind::object:
                return issue_object(v, out);
            case Kind::array:
                return issue_array(v, out);
            default:
                return reject("not an object or array");
        }
    }

  private:
    bool reject(const char* why) {
        reason_ = why;
        return false;
    }

    static void reset(Issue& i) {
        i.id.clear();
        i.title.clear();
        i.description.clear();
        i.status.assign(kDefaultOpen);
        i.priority.assign(kDefaultPriority);
        i.issue_type.clear();
        i.assignee.clear();
        i.owner.clear();
        i.labels.clear();
        i.parent_id.clear();
        i.blocked_by.clear();
        i.blocks.clear();
        i.relates_to.clear();
        i.created_at.clear();
        i.updated_at.clear();
        i.close_reason.clear();
        i.comments.clear();
        i.implementation.clear();
        i.duplicates.clear();
        i.superseded_by.clear();
    }

    bool text(const Value& v, std::string& out) {
        if (A::kind(v) != Kind::string) return reject("a text field holds no string");
        out.assign(A::string(v));
        return true;
    }

    // A string as it is, or a number as its decimal text.
    bool string_or_number(const Value& v, std::string& out) {
        switch (A::kind(v)) {
            case Kind::string:
                out.assign(A::string(v));
                return true;
            case Kind::number:
                if (A::number_text(v, out)) return true;
                return reject("number out of range");
            default:
                return reject("expected a string or a number");
        }
    }

    bool text_list(const Value& v, std::vector<std::string>& out) {
        if (A::kind(v) != Kind::array) return reject("a list field holds no array");
        out.reserve(A::size(v));
        return A::each_element(v, [&](const Value& e) {
            if (A::kind(e) != Kind::string) return reject("a list holds a non-string");
            out.emplace_back(A::string(e));
            return true;
        });
    }

    bool comment_field(int f, const Value& v, Comment& c) {
        switch (f) {
            case kCId:
                return string_or_number(v, c.id);
            case kCIssueId:
                return text(v, c.issue_id);
            case kCAuthor:
                return text(v, c.author);
            case kCText:
                return text(v, c.text);
            default:
                return text(v, c.created_at);
        }
    }

    bool comment(const Value& v, Comment& c) {
        unsigned seen = 0;
        if (A::kind(v) == Kind::object) {
            int expected = 0;
            bool ok = A::each_member(v, [&](std::string_view key, const Value& value) {
                int f = comment_field_of(key, expected);
                if (f < 0) return true;
                if (seen & (1u << f)) return reject("repeated comment key");
                seen |= 1u << f;
                expected = f + 1;
                return comment_field(f, value, c);
            });
            if (!ok) return false;
            constexpr unsigned kRequired = (1u << kCId) | (1u << kCIssueId) | (1u << kCText);
            if ((seen & kRequired) != kRequired)
                return reject("comment lacks id, issue_id or text");
            return true;
        }
        if (A::kind(v) == Kind::array) {
            std::size_t n = A::size(v);
            if (n < 4 || n > 5) return reject("comment array of wrong length");
            int f = 0;
            return A::each_element(v, [&](const Value& e) { return comment_field(f++, e, c); });
        }
        return reject("comment is not an object or array");
    }

    bool comments(const Value& v, std::vector<Comment>& out) {
        if (A::kind(v) != Kind::array) return reject("comments hold no array");
        out.resize(A::size(v));
        std::size_t k = 0;
        return A::each_element(v, [&](const Value& e) { return comment(e, out[k++]); });
    }

    bool field(int f, const Value& v, Issue& i) {
        switch (f) {
            case kId:
                return text(v, i.id);
            case kTitle:
                return text(v, i.title);
            case kDescription:
                return text(v, i.description);
            case kStatus:
                return text(v, i.status);
            case kPriority:
                return string_or_number(v, i.priority);
            case kIssueType:
                return text(v, i.issue_type);
            case kAssignee:
                return text(v, i.assignee);
            case kOwner:
                return text(v, i.owner);
            case kLabels:
                return text_list(v, i.labels);
            case kParentId:
                return text(v, i.parent_id);
            case kBlockedBy:
                return text_list(v, i.blocked_by);
            case kBlocks:
                return text_list(v, i.blocks);
            case kRelatesTo:
                return text_list(v, i.relates_to);
            case kCreatedAt:
                return text(v, i.created_at);
            case kUpdatedAt:
                return text(v, i.updated_at);
            case kCloseReason:
                return text(v, i.close_reason);
            case kComments:
                return comments(v, i.comments);
            case kImplementation:
                return text(v, i.implementation);
            case kDuplicates:
                return text(v, i.duplicates);
            default:
                return text(v, i.superseded_by);
        }
    }

    bool issue_object(const Value& v, Issue& i) {
        std::uint32_t seen = 0;
        int expected = 0;
        bool ok = A::each_member(v, [&](std::string_view key, const Value& value) {
            int f = issue_field_of(key, expected);
            if (f < 0) return true;
            if (seen & (1u << f)) return reject("repeated key");
            seen |= 1u << f;
            expected = f + 1;
            return field(f, value, i);
        });
        if (!ok) return false;
        if (!(seen & (1u << kId)) || !(seen & (1u << kTitle))) return reject("id or title missing");
        return true;
    }

    bool issue_array(const Value& v, Issue& i) {
        std::size_t n = A::size(v);
        if (n < 2) return reject("array lacks id or title");
        if (n > kIssueFieldCount) return reject("array longer than a record");
        int f = 0;
        return A::each_element(v, [&](const Value& e) { return field(f++, e, i); });
    }

    std::string& reason_;
};

}  // namespace

struct RecordReader::Impl {
    simdjson::dom::parser parser;
};

RecordReader::RecordReader() : impl_(std::make_unique<Impl>()) {}
RecordReader::~RecordReader() = default;

RecordReader::Outcome RecordReader::read(std::string_view text, bool padded, Issue& out) {
    simdjson::dom::element root;
    auto error = impl_->parser.parse(text.data(), text.size(), !padded).get(root);
    if (!error) {
        return Rules<DomAccess>(reason_).issue(root, out) ? Outcome::accepted : Outcome::rejected;
    }
    if (error == simdjson::UTF8_ERROR || !simdjson::validate_utf8(text.data(), text.size())) {
        reason_ = "invalid UTF-8";
        return Outcome::invalid_utf8;
    }
    if (error != simdjson::NUMBER_ERROR && error != simdjson::NUMBER_OUT_OF_RANGE) {
        reason_ = simdjson::error_message(error);
        return Outcome::rejected;
    }
    // simdjson refuses integers beyond 64 bits and doubles beyond range, which
    // the record rules still read (or skip): take the exact path.
    Node node;
    if (!ExactParser(text).parse(node)) {
        reason_ = "not valid JSON";
        return Outcome::rejected;
    }
    return Rules<NodeAccess>(reason_).issue(node, out) ? Outcome::accepted : Outcome::rejected;
}

Result<Issue> parse_issue(std::string_view json_text) {
    thread_local RecordReader reader;
    Issue issue;
    if (reader.read(json_text, false, issue) != RecordReader::Outcome::accepted) {
        return fail("Invalid issue record: " + reader.reason());
    }
    return issue;
}

}  // namespace telmoro::issues
