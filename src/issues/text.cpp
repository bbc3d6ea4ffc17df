// The arena and the assignment of record text.
#include "issues/text.hpp"

#include <algorithm>
#include <cstring>
#include <mutex>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "issues/file_bytes.hpp"

namespace telmoro::issues {

namespace {

constexpr std::size_t kMaxChunk = std::size_t(4) << 20;
// Chunks from this size on are taken in huge pages (see file_bytes.hpp).
constexpr std::size_t kLargeChunk = std::size_t(2) << 20;

// New text of this thread goes to one arena at a time; records that outlive
// the thread keep theirs alive.
class FreshArena {
  public:
    FreshArena() : arena_(Arena::create()) {}
    ~FreshArena() { arena_->release(); }
    FreshArena(const FreshArena&) = delete;
    FreshArena& operator=(const FreshArena&) = delete;
    // A full arena is let go for a new one, so that it is freed with the
    // last text in it: a session that keeps building records (from a
    // server's answers, say) must not keep every byte they ever held.
    Arena* get() {
        if (arena_->taken() >= kFull) {
            arena_->release();
            arena_ = Arena::create();
        }
        return arena_;
    }

  private:
    static constexpr std::size_t kFull = std::size_t(1) << 20;
    Arena* arena_;
};

Arena* fresh_arena() {
    thread_local FreshArena arena;
    return arena.get();
}

}  // namespace

Arena* Arena::create() {
    return new Arena();
}

char* Arena::allocate_unshared(std::size_t size) {
    if (size > left_) {
        const std::size_t chunk = std::max(size, chunk_size_);
        if (chunk >= kLargeChunk) {
            auto block = FileBytes::empty(chunk);
            next_ = block->data();
            owned_.push_back(std::move(block));
        } else {
            chunks_.push_back(std::make_unique_for_overwrite<char[]>(chunk));
            next_ = chunks_.back().get();
        }
        left_ = chunk;
        taken_.fetch_add(chunk, std::memory_order_relaxed);
        chunk_size_ = std::min(chunk_size_ * 2, kMaxChunk);
    }
    char* at = next_;
    next_ += size;
    left_ -= size;
    return at;
}

std::string_view Arena::copy_unshared(std::string_view bytes) {
    char* at = allocate_unshared(bytes.size());
    std::memcpy(at, bytes.data(), bytes.size());
    return {at, bytes.size()};
}

std::string_view Arena::copy(std::string_view bytes) {
    const std::lock_guard guard(mutex_);
    return copy_unshared(bytes);
}

void Text::assign(std::string_view text) {
    Arena* arena = this->arena();
    if (text.empty()) {
        if (arena) arena->release();
        data_.store("", std::memory_order_relaxed);
        size_ = 0;
        tagged_.store(0, std::memory_order_relaxed);
        return;
    }
    if (!arena) {
        arena = fresh_arena();
        arena->retain();
    }
    // The arena frees nothing while it lives, so `text` may point into it.
    const std::string_view copied = arena->copy(text);
    data_.store(copied.data(), std::memory_order_relaxed);
    size_ = copied.size();
    tagged_.store(reinterpret_cast<std::uintptr_t>(arena), std::memory_order_relaxed);
}

void Text::take_copy(const Text& other) noexcept {
    std::uintptr_t tag = other.tagged_.load(std::memory_order_acquire);
    const char* data;
    if (tag & kEscaped) {
        // A decoding may be changing the pair: read it under the lock.
        Arena* arena = reinterpret_cast<Arena*>(tag & ~kTags);
        const std::lock_guard guard(arena->mutex_);
        tag = other.tagged_.load(std::memory_order_relaxed);
        data = other.data_.load(std::memory_order_relaxed);
    } else {
        data = other.data_.load(std::memory_order_relaxed);
    }
    if (Arena* arena = reinterpret_cast<Arena*>(tag & ~kTags)) arena->retain();
    data_.store(data, std::memory_order_relaxed);
    size_ = other.size_;
    tagged_.store(tag, std::memory_order_relaxed);
}

namespace {

inline int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;  // upper case is valid JSON but not what the writer writes
}

inline unsigned hex_value(char c) {
    if (c <= '9') return unsigned(c - '0');
    return unsigned((c | 0x20) - 'a' + 10);
}

inline unsigned hex4(const char* p) {
    return hex_value(p[0]) << 12 | hex_value(p[1]) << 8 | hex_value(p[2]) << 4 | hex_value(p[3]);
}

inline char* put_utf8(char* out, char32_t c) {
    if (c < 0x80) {
        *out++ = char(c);
    } else if (c < 0x800) {
        *out++ = char(0xC0 | (c >> 6));
        *out++ = char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        *out++ = char(0xE0 | (c >> 12));
        *out++ = char(0x80 | ((c >> 6) & 0x3F));
        *out++ = char(0x80 | (c & 0x3F));
    } else {
        *out++ = char(0xF0 | (c >> 18));
        *out++ = char(0x80 | ((c >> 12) & 0x3F));
        *out++ = char(0x80 | ((c >> 6) & 0x3F));
        *out++ = char(0x80 | (c & 0x3F));
    }
    return out;
}

// Decodes the content of a JSON string the parser has accepted (so every
// escape in it is valid and surrogates come in pairs) into `size` bytes.
void decode_json_string(const char* raw, char* out, std::size_t size) {
    char* const end = out + size;
    while (out < end) {
        const std::size_t left = std::size_t(end - out);
        const auto* slash = static_cast<const char*>(std::memchr(raw, '\\', left));
        if (!slash) {
            std::memcpy(out, raw, left);
            return;
        }
        const std::size_t run = std::size_t(slash - raw);
        std::memcpy(out, raw, run);
        out += run;
        raw = slash;
        switch (raw[1]) {
            case 'b':
                *out++ = '\b';
                break;
            case 't':
                *out++ = '\t';
                break;
            case 'n':
                *out++ = '\n';
                break;
            case 'f':
                *out++ = '\f';
                break;
            case 'r':
                *out++ = '\r';
                break;
            case 'u': {
                char32_t c = hex4(raw + 2);
                raw += 6;
                if (c >= 0xD800 && c <= 0xDBFF) {
                    c = 0x10000 + ((c - 0xD800) << 10) + (hex4(raw + 2) - 0xDC00);
                    raw += 6;
                }
                // The parser checked the escapes and counted the bytes; the
                // check keeps a text it decoded otherwise inside its room.
                const std::ptrdiff_t need = c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
                if (end - out < need) {
                    std::memset(out, 0, std::size_t(end - out));
                    return;
                }
                out = put_utf8(out, c);
                continue;
            }
            default:  // '"', '\\' or '/'
                *out++ = raw[1];
        }
        raw += 2;
    }
}

}  // namespace

const char* Text::decode() const {
    Arena* arena = this->arena();
    const std::lock_guard guard(arena->mutex_);
    if (tagged_.load(std::memory_order_relaxed) & kEscaped) {
        const std::size_t size = size_ & 0xffffffffu;
        char* out = arena->allocate_unshared(size);
        decode_json_string(data_.load(std::memory_order_relaxed), out, size);
        data_.store(out, std::memory_order_relaxed);
        tagged_.fetch_and(~kEscaped, std::memory_order_release);
    }
    return data_.load(std::memory_order_relaxed);
}

bool Text::escaped_form(std::string_view& raw) const {
    if (!(tagged_.load(std::memory_order_acquire) & kEscaped)) return false;
    const std::lock_guard guard(arena()->mutex_);
    if (!(tagged_.load(std::memory_order_relaxed) & kEscaped)) return false;
    raw = {data_.load(std::memory_order_relaxed), size_ >> 32};
    return true;
}

bool is_written_form(std::string_view raw) noexcept {
    const char* p = raw.data();
    const char* const end = p + raw.size();
    while (true) {
        p = static_cast<const char*>(std::memchr(p, '\\', std::size_t(end - p)));
        if (!p) return true;
        if (end - p < 2) return false;
        switch (p[1]) {
            case '"':
            case '\\':
            case 'b':
            case 't':
            case 'n':
            case 'f':
            case 'r':
                p += 2;
                continue;
            case 'u': {
                if (end - p < 6 || p[2] != '0' || p[3] != '0') return false;
                const int hi = hex_digit(p[4]);
                const int lo = hex_digit(p[5]);
                const int c = hi * 16 + lo;
                // The writer spells only the controls without a short escape this way.
                if (hi < 0 || lo < 0 || c >= 0x20 || c == '\b' || c == '\t' || c == '\n' ||
                    c == '\f' || c == '\r') {
                    return false;
                }
                p += 6;
                continue;
            }
            default:
                return false;
        }
    }
}

}  // namespace telmoro::issues
