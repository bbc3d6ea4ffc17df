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

inline bool needs_escape(unsigned char c) {
    return c < 0x20 || c == '"' || c == '\\';
}

inline char* write_escape(char* o, unsigned char c) {
    *o++ = '\\';
    switch (c) {
        case '"':
        case '\\':
            *o++ = char(c);
            return o;
        case '\b':
            *o++ = 'b';
            return o;
        case '\t':
            *o++ = 't';
            return o;
        case '\n':
            *o++ = 'n';
            return o;
        case '\f':
            *o++ = 'f';
            return o;
        case '\r':
            *o++ = 'r';
            return o;
        default:
            o[0] = 'u';
            o[1] = '0';
            o[2] = '0';
            o[3] = kHex[c >> 4];
            o[4] = kHex[c & 15];
            return o + 5;
    }
}

// Writes `text` as a JSON string at `o`, which has room for 6 bytes a byte
// of text plus the quotes. Text is copied sixteen bytes at a time and the
// copy is only corrected where a byte needs an escape.
char* write_json_string(char* o, std::string_view text) {
    *o++ = '"';
    const char* p = text.data();
    const char* end = p + text.size();
#if defined(__SSE2__)
    // XOR with 0x80 maps bytes 0x00..0x1F to 0x80..0x9F, which are -128..-97 as signed bytes and
    // so less than 0xA0 (-96). 0x20 maps to -96 and is not flagged. A UTF-8 byte such as 0xC3 maps
    // to 0x43, a positive value, and is not flagged either.
    const __m128i flip = _mm_set1_epi8(char(0x80));
    const __m128i below = _mm_set1_epi8(char(0xA0));
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    while (end - p >= 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        // All sixteen bytes are stored before they are checked. At least sixteen input bytes
        // remain, so the six-bytes-a-byte room always covers this store.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o), v);
        // Unsigned "below 0x20" as a signed compare of the bytes shifted by 0x80.
        const __m128i control = _mm_cmplt_epi8(_mm_xor_si128(v, flip), below);
        const int mask = _mm_movemask_epi8(_mm_or_si128(
            control, _mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash))));
        if (mask == 0) {
            p += 16;
            o += 16;
            continue;
        }
        // k is the first byte in the block that needs an escape, e.g. mask 0b100 gives k = 2. The
        // k bytes before it are already in place. The escape overwrites the copied byte, and the
        // copied bytes after it are rewritten by the next pass, which restarts at p + k + 1.
        const int k = __builtin_ctz(static_cast<unsigned>(mask));
        o = write_escape(o + k, static_cast<unsigned char>(p[k]));
        p += k + 1;
    }
#endif
    // Handles the tail under sixteen bytes, or the whole text when SSE2 is absent.
    for (; p < end; ++p) {
        const auto c = static_cast<unsigned char>(*p);
        if (needs_escape(c)) {
            o = write_escape(o, c);
        } else {
            *o++ = char(c);
        }
    }
    *o++ = '"';
    return o;
}

// Growable room in a std::string.
// Room at the end of a std::string. The string holds the room while the sink
// lives (without filling it: a long text asks for six times its size) and
// is cut back to what was written when the sink goes.
class StringSink final : public JsonSink {
  public:
    // Takes whatever spare capacity the string has, but at least 256 bytes, after the bytes
    // already in `out`. Earlier contents are kept.
    explicit StringSink(std::string& out) : out_(out) {
        const std::size_t used = out_.size();
        extend(used, std::max<std::size_t>(out_.capacity() - used, 256));
    }
    // Cuts the string back to the bytes written. Without this the caller would see the unwritten
    // room as part of the string.
    ~StringSink() override {
        const std::size_t used = std::size_t(pos_ - out_.data());
        out_.resize_and_overwrite(used, [](char*, std::size_t n) { return n; });
    }
    StringSink(const StringSink&) = delete;
    StringSink& operator=(const StringSink&) = delete;

  private:
    // The bytes written so far, pos_ minus data(), are kept, and `need` more are made available
    // after them.
    void grow(std::size_t need) override { extend(std::size_t(pos_ - out_.data()), need); }
    // Room for `need` bytes after the first `used`, growing geometrically.
    void extend(std::size_t used, std::size_t need) {
        // Capacity at least doubles: with capacity 256, 250 bytes used and 20 needed, it reserves
        // 512.
        if (out_.capacity() < used + need) out_.reserve(std::max(used + need, out_.capacity() * 2));
        // The bytes past `used` are written before they are read.
        out_.resize_and_overwrite(out_.capacity(), [](char*, std::size_t n) { return n; });
        // reserve may move the buffer, so both pointers are taken again from data().
        pos_ = out_.data() + used;
        end_ = out_.data() + out_.size();
    }
    std::string& out_;
};

}  // namespace

void JsonSink::put(std::string_view bytes) {
    std::memcpy(room(bytes.size()), bytes.data(), bytes.size());
    pos_ += bytes.size();
}

void JsonSink::string(std::string_view text) {
    pos_ = write_json_string(room(text.size() * 6 + 2), text);
}

// A Text that needs no escape is written as its bytes. One that holds an escaped form is copied as
// that form, but only when is_written_form accepts it. In any other case the decoded view is
// escaped again by write_json_string.
void JsonSink::string(const Text& text) {
    std::string_view raw;
    if (text.needs_no_escape()) {
        raw = text.view();
    } else if (!text.escaped_form(raw) || !is_written_form(raw)) {
        return string(text.view());
    }
    char* o = room(raw.size() + 2);
    *o++ = '"';
    std::memcpy(o, raw.data(), raw.size());
    o += raw.size();
    *o++ = '"';
    pos_ = o;
}

namespace {

// An empty list is written as "[]"; each item goes through the Text overload of string.
void write_string_list(JsonSink& out, const TextList& list) {
    out.put('[');
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (i) out.put(',');
        out.string(list[i]);
    }
    out.put(']');
}

}  // namespace

// Every key is written, in Comment's field order, and an empty field is written as "". The output
// therefore depends only on the record.
void write_comment_json(JsonSink& out, const Comment& c) {
    out.put("{\"id\":");
    out.string(c.id);
    out.put(",\"issue_id\":");
    out.string(c.issue_id);
    out.put(",\"author\":");
    out.string(c.author);
    out.put(",\"text\":");
    out.string(c.text);
    out.put(",\"created_at\":");
    out.string(c.created_at);
    out.put('}');
}

// Keys come out in Issue's field order, which is also the kIssueKeys order. The reader's
// expected-key guess relies on this to hit on the first try. Lists are always arrays and never
// omitted.
void write_issue_json(JsonSink& out, const Issue& i) {
    out.put("{\"id\":");
    out.string(i.id);
    out.put(",\"title\":");
    out.string(i.title);
    out.put(",\"description\":");
    out.string(i.description);
    out.put(",\"status\":");
    out.string(i.status);
    out.put(",\"priority\":");
    out.string(i.priority);
    out.put(",\"issue_type\":");
    out.string(i.issue_type);
    out.put(",\"assignee\":");
    out.string(i.assignee);
    out.put(",\"owner\":");
    out.string(i.owner);
    out.put(",\"labels\":");
    write_string_list(out, i.labels);
    out.put(",\"parent_id\":");
    out.string(i.parent_id);
    out.put(",\"blocked_by\":");
    write_string_list(out, i.blocked_by);
    out.put(",\"blocks\":");
    write_string_list(out, i.blocks);
    out.put(",\"relates_to\":");
    write_string_list(out, i.relates_to);
    out.put(",\"created_at\":");
    out.string(i.created_at);
    out.put(",\"updated_at\":");
    out.string(i.updated_at);
    out.put(",\"close_reason\":");
    out.string(i.close_reason);
    // The comments array is always present, "[]" when there are none.
    out.put(",\"comments\":[");
    for (std::size_t k = 0; k < i.comments.size(); ++k) {
        if (k) out.put(',');
        write_comment_json(out, i.comments[k]);
    }
    out.put("],\"implementation\":");
    out.string(i.implementation);
    out.put(",\"duplicates\":");
    out.string(i.duplicates);
    out.put(",\"superseded_by\":");
    out.string(i.superseded_by);
    out.put('}');
}

// The sink lives only in this call, so `out` is trimmed back to its written size before the
// function returns.
void append_json_string(std::string& out, std::string_view text) {
    StringSink sink(out);
    sink.string(text);
}

void append_comment_json(std::string& out, const Comment& comment) {
    StringSink sink(out);
    write_comment_json(sink, comment);
}

void append_issue_json(std::string& out, const Issue& issue) {
    StringSink sink(out);
    write_issue_json(sink, issue);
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

namespace {

// "[...]" of the items as `write` writes each.
template <class T>
std::string json_array(const std::vector<T>& items, void (*write)(JsonSink&, const T&)) {
    // The inner block makes the sink's destructor trim `out` before it is returned. Without it,
    // the padded size would be returned.
    std::string out;
    {
        StringSink sink(out);
        sink.put('[');
        for (std::size_t k = 0; k < items.size(); ++k) {
            if (k) sink.put(',');
            write(sink, items[k]);
        }
        sink.put(']');
    }
    return out;
}

}  // namespace

std::string issues_to_json_array(const std::vector<Issue>& issues) {
    return json_array(issues, &write_issue_json);
}

std::string comments_to_json_array(const std::vector<Comment>& comments) {
    return json_array(comments, &write_comment_json);
}

// ---------------------------------------------------------------- reader

namespace {

// One view of value types shared by the simdjson DOM and the exact Node tree, so Rules can work on
// either. All simdjson number types map to `number`.
enum class Kind { object, array, string, number, boolean, null };

// Each value is both an index into kIssueKeys and a bit in the `seen` mask of issue_object. The
// twenty fields fit in 32 bits.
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

// Array comments are read positionally in this order, and comment_field sends every index past
// kCText to created_at.
enum CommentField : int { kCId, kCIssueId, kCAuthor, kCText, kCCreatedAt, kCommentFieldCount };
constexpr std::string_view kCommentKeys[kCommentFieldCount] = {"id", "issue_id", "author", "text",
                                                               "created_at"};

// Stored lines have their keys in record order, so try the expected key first.
int issue_field_of(std::string_view key, int expected) {
    // expected can be kIssueFieldCount after the last key, hence the bound test before indexing.
    // Example: after "status" (3), expected is 4, and "priority" matches without the scan. The
    // scan covers keys out of order, "type" is an alias of issue_type, and -1 means an unknown
    // key.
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
    // NaN and infinities have no decimal text. Returning false makes the rule reject with "number
    // out of range".
    if (!std::isfinite(d)) return false;
    char buf[64];
    // Scientific form without a precision gives the shortest digits that read back exactly. For
    // example, 150.0 gives "1.5e+02", so the digits are "15" and the exponent is 2.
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

    // Traces: "1.5e+02" gives point 3, so "15" is padded to "150". "1e+02" gives point 3, so "1"
    // becomes "100". "1.5e+00" gives point 1, so "1.5". "5e-02" gives point -1, so "0.05".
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
    // 24 bytes hold any 64-bit value: at most 20 digits plus a sign.
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.assign(buf, r.ptr);
}

// Where the texts of one record go: views of the source line when it stays
// alive in the arena, else copies in the arena.
class TextMaker {
  public:
    // The arena is not owned here; it belongs to the caller of RecordReader::read.
    TextMaker(Arena* arena) : arena_(arena) {}

    // A copy of `bytes` in the arena.
    Text owned(std::string_view bytes) {
        // Empty texts become a default Text and make no arena call.
        if (bytes.empty()) return Text();
        return adopt(arena_->copy_unshared(bytes));
    }
    Text adopt(std::string_view bytes) {
        if (bytes.empty()) return Text();
        // Each non-empty Text made here first calls retain_unshared on the arena, then takes a
        // view of bytes that the arena keeps.
        arena_->retain_unshared();
        return Text::adopt(bytes, arena_);
    }
    // `bytes`: a JSON string's content without escapes.
    Text adopt_json(std::string_view bytes) {
        if (bytes.empty()) return Text();
        arena_->retain_unshared();
        return Text::adopt_json(bytes, arena_);
    }
    // `raw`: a JSON string's content with escapes, `size` bytes of text.
    Text adopt_escaped(std::string_view raw, std::size_t size) {
        // No empty test is needed here: raw holds at least one escape, so it is never empty.
        arena_->retain_unshared();
        return Text::adopt_escaped(raw.data(), raw.size(), size, arena_);
    }

  private:
    Arena* arena_;
};

// ----- simdjson's DOM

// The strings of a parsed line, in the order of the source, found through
// the positions of its structural characters that the parser recorded: a
// string starts at one (its opening quote) and ends just before the next.
class SourceStrings {
  public:
    // Reads the parser's recorded structural positions, so it is valid only right after that
    // parser parsed `source`, and only until its next parse.
    SourceStrings(std::string_view source, const simdjson::dom::parser& parser)
        : source_(source),
          at_(parser.implementation->structural_indexes.get()),
          end_(at_ + parser.implementation->n_structural_indexes) {}

    // The bytes between the quotes of the next string, or false when the
    // positions do not show one (never for the parser's own positions).
    bool next(std::string_view& raw) {
        while (at_ < end_ && (*at_ >= source_.size() || source_[*at_] != '"')) ++at_;
        if (at_ == end_) return false;
        const std::size_t open = *at_++;
        // The next structural position is the ':', ',' or closing bracket after the string,
        // possibly past white space. For `"ab" :`, open is 0 and the next position is 5; trimming
        // the space leaves close at 4. source_[3] is the closing quote, so raw is "ab".
        std::size_t close =
            at_ < end_ ? std::min<std::size_t>(*at_, source_.size()) : source_.size();
        while (close > open + 1 && is_space(source_[close - 1])) --close;
        // There must be room for two quotes, and the trimmed end must be a quote; otherwise no
        // string is reported.
        if (close < open + 2 || source_[close - 1] != '"') return false;
        raw = source_.substr(open + 1, close - open - 2);
        return true;
    }

  private:
    static bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
    std::string_view source_;
    const std::uint32_t* at_;
    const std::uint32_t* end_;
};

// Walks simdjson's DOM while a SourceStrings cursor moves through the same strings in source
// order. Every string, key or value, must be consumed exactly once and in order. If one is missed,
// each later value is paired with the wrong raw bytes.
class DomAccess {
  public:
    using Value = simdjson::dom::element;

    // `source`: the text `parser` parsed; `kept`: it lives as long as the
    // arena, so a string is viewed where it stands.
    DomAccess(std::string_view source, const simdjson::dom::parser& parser, bool kept,
              TextMaker& maker)
        : strings_(source, parser), kept_(kept), maker_(maker) {}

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
    // When the source is not kept, or no raw string is found, the decoded string is copied into
    // the arena.
    Text text(const Value& v) {
        const std::string_view s = string(v);
        std::string_view raw;
        if (!kept_ || !strings_.next(raw)) return maker_.owned(s);
        // An escape always takes more bytes than it stands for, so equal
        // sizes mean the bytes are the text; a longer string is kept in its
        // written form and decoded when read.
        if (raw.size() == s.size()) return maker_.adopt_json(raw);
        if (raw.size() > s.size()) return maker_.adopt_escaped(raw, s.size());
        // Raw bytes shorter than the decoded text cannot be its written form, so the text is
        // copied instead.
        return maker_.owned(s);
    }
    Text owned(std::string_view bytes) { return maker_.owned(bytes); }
    // Integers keep their exact digits. Any other number goes through double_text, so 2.0 is
    // stored as "2".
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
    bool each_member(const Value& v, F&& f) {
        simdjson::dom::object o;
        if (v.get(o) != simdjson::SUCCESS) o = {};
        for (auto kv : o) {
            if (kept_) {
                std::string_view raw;
                (void)strings_.next(raw);
            }
            if (!f(kv.key, kv.value)) return false;
        }
        return true;
    }
    // A value whose texts are not kept (an unknown key's): step over its strings.
    void skip(const Value& v) {
        // With kept false, text never reads the cursor, so there is nothing to keep in step.
        if (!kept_) return;
        std::string_view raw;
        // Advances past every string in the skipped value, for example 3 for {"a":["x","y"]}: one
        // key and two items.
        for (std::size_t n = strings_in(v); n > 0 && strings_.next(raw); --n) {
        }
    }

  private:
    static std::size_t strings_in(const Value& v) {
        switch (v.type()) {
            case simdjson::dom::element_type::STRING:
                return 1;
            case simdjson::dom::element_type::ARRAY: {
                std::size_t n = 0;
                for (Value e : array(v)) n += strings_in(e);
                return n;
            }
            case simdjson::dom::element_type::OBJECT: {
                simdjson::dom::object o;
                if (v.get(o) != simdjson::SUCCESS) return 0;
                std::size_t n = 0;
                // Each member counts its key string plus the strings inside its value.
                for (auto kv : o) n += 1 + strings_in(kv.value);
                return n;
            }
            default:
                return 0;
        }
    }
    SourceStrings strings_;
    bool kept_;
    TextMaker& maker_;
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

    // Only white space may follow the value; `{} x` is refused.
    bool parse(Node& root) {
        skip_ws();
        if (!value(root, 0)) return false;
        skip_ws();
        return pos_ == s_.size();
    }

  private:
    // Nesting deeper than this is refused, which bounds the recursion.
    static constexpr int kMaxDepth = 1024;

    void skip_ws() {
        while (pos_ < s_.size() &&
               (s_[pos_] == ' ' || s_[pos_] == '\t' || s_[pos_] == '\n' || s_[pos_] == '\r')) {
            ++pos_;
        }
    }
    bool literal(std::string_view word) {
        // substr clamps at the end of the input, so a cut-off "tru" simply fails to match.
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
            // Any other first byte is tried as a number, and number refuses what is not one.
            default:
                n.kind = Kind::number;
                return number(n.text);
        }
    }
    bool object(Node& n, int depth) {
        n.kind = Kind::object;
        ++pos_;
        skip_ws();
        // An empty object is accepted. A trailing comma, as in `{"a":1,}`, fails because a key
        // quote must follow each comma.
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
        // Exactly four hex digits, of either case: "00E9" and "00e9" both give 0xE9.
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
        // The input ended before a closing quote.
        return false;
    }
    bool digits() {
        std::size_t start = pos_;
        while (pos_ < s_.size() && s_[pos_] >= '0' && s_[pos_] <= '9') ++pos_;
        return pos_ > start;
    }
    // Follows the JSON number grammar: an optional '-', then "0" or a run of digits, then an
    // optional fraction and an optional exponent. "01" stops after the '0', and the caller then
    // fails on the '1'.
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

class NodeAccess {
  public:
    using Value = Node;

    explicit NodeAccess(TextMaker& maker) : maker_(maker) {}

    static Kind kind(const Value& v) { return v.kind; }
    Text text(const Value& v) { return maker_.owned(v.text); }
    Text owned(std::string_view bytes) { return maker_.owned(bytes); }
    // The exact path has no source cursor, so an unknown value needs no stepping over.
    void skip(const Value&) {}
    // An integer lexeme is read exactly: as int64 when negative, else as uint64. One too large for
    // either falls to double. For example, "18446744073709551616" becomes "18446744073709552000".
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
        // A value too large is rejected. A value too small becomes zero with the lexeme's sign, so
        // double_text writes "0" or "-0".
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

  private:
    TextMaker& maker_;
};

// ----- the record rules, shared by both representations

template <class A>
class Rules {
  public:
    using Value = typename A::Value;

    // Holds the checks both representations share. Each refusal stores its reason in `reason_`,
    // which the caller reports.
    Rules(A& access, std::string& reason) : access_(access), reason_(reason) {}

    bool issue(const Value& v, Issue& out) {
        // The output is cleared first, so a field absent from the line keeps its default ("open",
        // "2" or empty) rather than a value from an earlier record.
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
        i.status = Text::literal(kDefaultOpen);
        i.priority = Text::literal(kDefaultPriority);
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

    bool text(const Value& v, Text& out) {
        if (A::kind(v) != Kind::string) return reject("a text field holds no string");
        out = access_.text(v);
        return true;
    }

    // A string as it is, or a number as its decimal text.
    bool string_or_number(const Value& v, Text& out) {
        switch (A::kind(v)) {
            case Kind::string:
                out = access_.text(v);
                return true;
            case Kind::number:
                // number_ is a reused scratch buffer, copied into the arena by owned.
                if (A::number_text(v, number_)) {
                    out = access_.owned(number_);
                    return true;
                }
                return reject("number out of range");
            default:
                return reject("expected a string or a number");
        }
    }

    bool text_list(const Value& v, TextList& out) {
        if (A::kind(v) != Kind::array) return reject("a list field holds no array");
        // Every item must be a string; one other item rejects the whole record.
        out.reserve(A::size(v));
        return A::each_element(v, [&](const Value& e) {
            if (A::kind(e) != Kind::string) return reject("a list holds a non-string");
            out.push_back(access_.text(e));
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
        // Unknown keys are stepped over and a repeated known key is refused. id, issue_id and text
        // are required, while author and created_at are optional.
        unsigned seen = 0;
        if (A::kind(v) == Kind::object) {
            int expected = 0;
            bool ok = access_.each_member(v, [&](std::string_view key, const Value& value) {
                int f = comment_field_of(key, expected);
                if (f < 0) {
                    access_.skip(value);
                    return true;
                }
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
            // The array form is positional in CommentField order. Four elements leave created_at
            // empty.
            if (n < 4 || n > 5) return reject("comment array of wrong length");
            int f = 0;
            return A::each_element(v, [&](const Value& e) { return comment_field(f++, e, c); });
        }
        return reject("comment is not an object or array");
    }

    bool comments(const Value& v, std::vector<Comment>& out) {
        if (A::kind(v) != Kind::array) return reject("comments hold no array");
        // Sized before reading so out[k] exists for each element. On a refusal, the later comments
        // stay default.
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
        // Since "type" and "issue_type" share one bit, a line with both is refused as a repeated
        // key.
        std::uint32_t seen = 0;
        int expected = 0;
        bool ok = access_.each_member(v, [&](std::string_view key, const Value& value) {
            int f = issue_field_of(key, expected);
            if (f < 0) {
                access_.skip(value);
                return true;
            }
            if (seen & (1u << f)) return reject("repeated key");
            seen |= 1u << f;
            expected = f + 1;
            return field(f, value, i);
        });
        if (!ok) return false;
        // Only id and title are required; every other field may be absent.
        if (!(seen & (1u << kId)) || !(seen & (1u << kTitle))) return reject("id or title missing");
        return true;
    }

    bool issue_array(const Value& v, Issue& i) {
        std::size_t n = A::size(v);
        // Positional in kIssueKeys order. For example, ["a-1","Fix"] sets id and title and leaves
        // every other field at its default.
        if (n < 2) return reject("array lacks id or title");
        if (n > kIssueFieldCount) return reject("array longer than a record");
        int f = 0;
        return A::each_element(v, [&](const Value& e) { return field(f++, e, i); });
    }

    A& access_;
    std::string& reason_;
    std::string number_;
};

}  // namespace

struct RecordReader::Impl {
    simdjson::dom::parser parser;
};

RecordReader::RecordReader() : impl_(std::make_unique<Impl>()) {}
RecordReader::~RecordReader() = default;

RecordReader::Outcome RecordReader::read(std::string_view text, bool padded, Arena& arena,
                                         bool kept, Issue& out) {
    TextMaker maker(&arena);
    simdjson::dom::element root;
    // The third argument of simdjson's parse asks it to copy the text into a padded buffer when
    // the caller has not promised padding after it.
    auto error = impl_->parser.parse(text.data(), text.size(), !padded).get(root);
    if (!error) {
        DomAccess access(text, impl_->parser, kept, maker);
        return Rules<DomAccess>(access, reason_).issue(root, out) ? Outcome::accepted
                                                                  : Outcome::rejected;
    }
    // Invalid UTF-8 gets its own outcome, even when simdjson stopped on another error first.
    if (error == simdjson::UTF8_ERROR || !simdjson::validate_utf8(text.data(), text.size())) {
        reason_ = "invalid UTF-8";
        return Outcome::invalid_utf8;
    }
    // Only number errors are retried on the exact path. Every other parse error is rejected with
    // simdjson's own message.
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
    NodeAccess access(maker);
    return Rules<NodeAccess>(access, reason_).issue(node, out) ? Outcome::accepted
                                                               : Outcome::rejected;
}

Result<Issue> parse_issue(std::string_view json_text) {
    // One reader per thread, reused. kept is false, so each string is copied into the arena rather
    // than viewed in json_text, which need not outlive the call. Each non-empty text in `issue`
    // made its own retain_unshared call on the arena before release is called.
    thread_local RecordReader reader;
    Issue issue;
    Arena* arena = Arena::create();
    const auto outcome = reader.read(json_text, false, *arena, false, issue);
    arena->release();
    if (outcome != RecordReader::Outcome::accepted) {
        return fail("Invalid issue record: " + reader.reason());
    }
    return issue;
}

}  // namespace telmoro::issues
