/*
 * Checks that bytes are a well-formed Protobuf encoding of a given message type without building
 * the message, and returns readable text for the first problem found. Checker moves a single
 * cursor pos_ over the bytes. message reads keys up to a limit, known_field checks each known
 * field's wire type, lengths, UTF-8 and nested messages, and skip steps over unknown fields and
 * groups. A budget of nesting levels bounds the recursion. On failure, each enclosing message adds
 * its field name while the calls unwind, and check_wire joins those names with the failure text.
 */
#include "rpc/wire_check.hpp"

#include <fmt/format.h>
#include <google/protobuf/descriptor.h>

#include <cstdint>
#include <vector>

#include "util/utf8.hpp"

namespace telmoro::rpc {
namespace {

using google::protobuf::Descriptor;
using google::protobuf::FieldDescriptor;

enum Wire : int {
    kVarint = 0,
    kSixtyFourBit = 1,
    kLengthDelimited = 2,
    kStartGroup = 3,
    kEndGroup = 4,
    kThirtyTwoBit = 5
};

// Nesting budget of the top-level message; each nested message or skipped
// group takes one.
constexpr int kRecursionBudget = 100;

std::string_view wire_name(int wire) {
    switch (wire) {
        case kVarint:
            return "Varint";
        case kSixtyFourBit:
            return "SixtyFourBit";
        case kLengthDelimited:
            return "LengthDelimited";
        case kStartGroup:
            return "StartGroup";
        case kEndGroup:
            return "EndGroup";
        default:
            return "ThirtyTwoBit";
    }
}

// Gives the wire type a field's declared type uses when not packed; enums, bools and the non-fixed
// integer types fall into the default varint case.
int expected_wire(const FieldDescriptor& field) {
    switch (field.type()) {
        case FieldDescriptor::TYPE_DOUBLE:
        case FieldDescriptor::TYPE_FIXED64:
        case FieldDescriptor::TYPE_SFIXED64:
            return kSixtyFourBit;
        case FieldDescriptor::TYPE_FLOAT:
        case FieldDescriptor::TYPE_FIXED32:
        case FieldDescriptor::TYPE_SFIXED32:
            return kThirtyTwoBit;
        case FieldDescriptor::TYPE_STRING:
        case FieldDescriptor::TYPE_BYTES:
        case FieldDescriptor::TYPE_MESSAGE:
            return kLengthDelimited;
        case FieldDescriptor::TYPE_GROUP:
            return kStartGroup;
        default:
            return kVarint;
    }
}

// fields is filled while the recursion unwinds, so a failure in Outer.inner.name lists
// "Inner.name" before "Outer.inner".
struct Failure {
    std::string text;
    std::vector<std::string> fields;  // innermost first
};

class Checker {
  public:
    explicit Checker(std::string_view bytes)
        : data_(reinterpret_cast<const std::uint8_t*>(bytes.data())), end_(bytes.size()) {}

    // The message's fields from the current position up to `limit`.
    bool message(const Descriptor& desc, std::size_t limit, int budget) {
        while (pos_ < limit) {
            std::uint32_t tag = 0;
            int wire = 0;
            if (!key(tag, wire)) return false;
            // Field numbers the descriptor does not know are skipped by wire type alone.
            const FieldDescriptor* field = desc.FindFieldByNumber(static_cast<int>(tag));
            if (field == nullptr) {
                if (!skip(wire, tag, budget)) return false;
                continue;
            }
            if (!known_field(*field, wire, budget)) {
                // Added only when a known field fails; failures while skipping an unknown field
                // carry no field name.
                failure_.fields.push_back(fmt::format("{}.{}", desc.name(), field->name()));
                return false;
            }
        }
        // A nested message's last field ran past the message's own length.
        if (pos_ != limit) return fail("delimited length exceeded");
        return true;
    }

    std::size_t end() const { return end_; }
    const Failure& failure() const { return failure_; }

  private:
    bool fail(std::string text) {
        failure_.text = std::move(text);
        return false;
    }

    bool varint(std::uint64_t& value) {
        value = 0;
        // A varint has at most ten bytes; an eleventh continuation bit or running out of input
        // fails.
        for (int i = 0; i < 10; ++i) {
            if (pos_ >= end_) return fail("invalid varint");
            const std::uint8_t b = data_[pos_++];
            value |= static_cast<std::uint64_t>(b & 0x7f) << (7 * i);
            if ((b & 0x80) == 0) return true;
        }
        return fail("invalid varint");
    }

    bool key(std::uint32_t& tag, int& wire) {
        std::uint64_t k = 0;
        if (!varint(k)) return false;
        if (k > 0xffffffffULL) return fail(fmt::format("invalid key value: {}", k));
        // The key's low three bits are the wire type and the rest the field number, e.g. key 0x0a
        // gives wire 2 and tag 1; wire types 6 and 7, tag 0 and keys wider than 32 bits are
        // rejected.
        wire = static_cast<int>(k & 7);
        if (wire > kThirtyTwoBit) return fail(fmt::format("invalid wire type value: {}", wire));
        tag = static_cast<std::uint32_t>(k >> 3);
        if (tag == 0) return fail("invalid tag value: 0");
        return true;
    }

    bool take(std::size_t n) {
        // Compares against the remaining bytes, so pos_ + n is never formed before it is known to
        // fit.
        if (n > end_ - pos_) return fail("buffer underflow");
        pos_ += n;
        return true;
    }

    bool length(std::size_t& len) {
        std::uint64_t v = 0;
        if (!varint(v)) return false;
        // Checking the length against the remaining input here lets callers advance pos_ by it
        // without further checks.
        if (v > end_ - pos_) return fail("buffer underflow");
        len = static_cast<std::size_t>(v);
        return true;
    }

    bool skip(int wire, std::uint32_t tag, int budget) {
        // Checked before any wire type, so with no budget left even a plain varint cannot be
        // skipped.
        if (budget <= 0) return fail("recursion limit reached");
        switch (wire) {
            case kVarint: {
                std::uint64_t v = 0;
                return varint(v);
            }
            case kSixtyFourBit:
                return take(8);
            case kThirtyTwoBit:
                return take(4);
            case kLengthDelimited: {
                std::size_t len = 0;
                if (!length(len)) return false;
                pos_ += len;
                return true;
            }
            case kStartGroup:
                // Reads keys until the end-group key, which must carry this group's own number;
                // each nested group costs one unit of budget.
                for (;;) {
                    std::uint32_t inner_tag = 0;
                    int inner_wire = 0;
                    if (!key(inner_tag, inner_wire)) return false;
                    if (inner_wire == kEndGroup) {
                        if (inner_tag != tag) return fail("unexpected end group tag");
                        return true;
                    }
                    if (!skip(inner_wire, inner_tag, budget - 1)) return false;
                }
            default:  // an end-group key that closes no group
                return fail("unexpected end group tag");
        }
    }

    bool scalar(const FieldDescriptor& field) {
        switch (expected_wire(field)) {
            case kSixtyFourBit:
                return take(8);
            case kThirtyTwoBit:
                return take(4);
            default: {
                std::uint64_t v = 0;
                return varint(v);
            }
        }
    }

    bool known_field(const FieldDescriptor& field, int wire, int budget) {
        const int expected = expected_wire(field);
        const bool packable =
            field.is_repeated() && expected != kLengthDelimited && expected != kStartGroup;
        // A repeated numeric, bool or enum field may come packed as one length-delimited run of
        // scalars, e.g. length 3 holding varints 1, 2, 3.
        if (packable && wire == kLengthDelimited) {
            std::size_t len = 0;
            if (!length(len)) return false;
            const std::size_t stop = pos_ + len;
            while (pos_ < stop) {
                if (!scalar(field)) return false;
            }
            // The last scalar may cross the run's end, which leaves pos_ past stop.
            if (pos_ != stop) return fail("delimited length exceeded");
            return true;
        }
        // Unpacked values must use the declared type's wire type, so e.g. an int32 sent as
        // ThirtyTwoBit fails.
        if (wire != expected)
            return fail(fmt::format("invalid wire type: {} (expected {})", wire_name(wire),
                                    wire_name(expected)));
        switch (field.type()) {
            case FieldDescriptor::TYPE_STRING:
            case FieldDescriptor::TYPE_BYTES: {
                std::size_t len = 0;
                if (!length(len)) return false;
                const std::string_view text(reinterpret_cast<const char*>(data_ + pos_), len);
                pos_ += len;
                // Bytes fields accept any content; only string fields must be valid UTF-8.
                if (field.type() == FieldDescriptor::TYPE_STRING && !util::is_valid_utf8(text))
                    return fail("invalid string value: data is not UTF-8 encoded");
                return true;
            }
            case FieldDescriptor::TYPE_MESSAGE: {
                if (budget <= 0) return fail("recursion limit reached");
                std::size_t len = 0;
                if (!length(len)) return false;
                // The nested message is bounded by its own length and gets one less unit of
                // budget.
                return message(*field.message_type(), pos_ + len, budget - 1);
            }
            case FieldDescriptor::TYPE_GROUP:
                // Group fields are skipped by structure only; their contents are not checked
                // against the group's descriptor.
                return skip(wire, static_cast<std::uint32_t>(field.number()), budget);
            default:
                return scalar(field);
        }
    }

    const std::uint8_t* data_;
    std::size_t end_;
    std::size_t pos_ = 0;
    Failure failure_;
};

}  // namespace

std::optional<std::string> check_wire(const Descriptor& message, std::string_view bytes) {
    Checker checker(bytes);
    // nullopt means the bytes passed; otherwise the field path, innermost first, precedes the
    // failure text.
    if (checker.message(message, checker.end(), kRecursionBudget)) return std::nullopt;
    std::string text = "failed to decode Protobuf message: ";
    for (const auto& field : checker.failure().fields) {
        text += field;
        text += ": ";
    }
    text += checker.failure().text;
    return text;
}

}  // namespace telmoro::rpc
