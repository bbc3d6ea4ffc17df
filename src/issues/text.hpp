// Record text that does not own its bytes: a view into an arena kept alive by
// every text that points into it.
#pragma once

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace telmoro::issues {

// The bytes that texts point into: whatever a read kept (the file's bytes,
// the blocks git's output arrived in) and the pieces copied in (decoded
// strings, changed fields). Freed with the last text or holder that counts it.
class alignas(16) Arena {
  public:
    // Something the arena frees when it goes (a buffer).
    struct Owned {
        virtual ~Owned() = default;
    };

    // A new arena, counted once for the caller.
    static Arena* create();

    void retain() noexcept {
        if (!lasting_) refs_.fetch_add(1, std::memory_order_relaxed);
    }
    void release() noexcept {
        if (!lasting_ && refs_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
    }

    // From now on arenas live until the process ends: a command that runs
    // once and exits then spends nothing on counting or freeing them (a
    // long-running interface must not call this).
    static void keep_until_exit() noexcept { lasting_from_.store(true, std::memory_order_relaxed); }
    // The same while only the calling thread can see the arena (a read in
    // progress): no locked instruction per text.
    void retain_unshared() noexcept {
        if (!lasting_)
            refs_.store(refs_.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    }

    // Copies `bytes` in and returns where they now are. Safe from any thread.
    std::string_view copy(std::string_view bytes);
    // The same while only the calling thread can see the arena.
    std::string_view copy_unshared(std::string_view bytes);
    // Room for `size` bytes, for a buffer the caller fills before sharing.
    char* allocate_unshared(std::size_t size);

    void own(std::unique_ptr<Owned> owned) { owned_.push_back(std::move(owned)); }
    // Whether the arena lives until the process ends (keep_until_exit).
    bool lasting() const noexcept { return lasting_; }
    // Bytes of the blocks taken for copies so far.
    std::size_t taken() const noexcept { return taken_.load(std::memory_order_relaxed); }

    Arena(const Arena&) = delete;
    Arena& operator=(const Arena&) = delete;

  private:
    friend class Text;
    Arena() = default;
    ~Arena() = default;

    static inline std::atomic<bool> lasting_from_{false};
    const bool lasting_ = lasting_from_.load(std::memory_order_relaxed);
    std::atomic<std::size_t> refs_{1};
    std::mutex mutex_;
    std::vector<std::unique_ptr<char[]>> chunks_;
    char* next_ = nullptr;
    std::size_t left_ = 0;
    std::size_t chunk_size_ = 4096;
    std::atomic<std::size_t> taken_{0};
    std::vector<std::unique_ptr<Owned>> owned_;
};

// Text keeps four tags in the low bits of an arena's address.
static_assert(alignof(Arena) >= 16);

// Text of a record. It reads like a std::string_view and assigns like a
// std::string: an assigned value is copied into the arena the text already
// points into (or, for a text that points into none, into one arena of the
// calling thread for new text). Copies share the bytes.
//
// A string read with escapes in it keeps its written form until it is first
// read (most are never read, only written back): it is decoded into its arena
// then, under the arena's lock, so that const access from several threads
// stays safe.
class Text {
  public:
    using value_type = char;
    using size_type = std::size_t;
    using const_iterator = const char*;
    using iterator = const char*;
    static constexpr size_type npos = std::string_view::npos;

    Text() noexcept = default;
    Text(std::string_view text) { assign(text); }
    // From a std::string lvalue only explicitly, so that a choice between a
    // Text and a std::string (`?:`) has one common type: std::string.
    explicit Text(const std::string& text) { assign(text); }
    Text(std::string&& text) { assign(text); }
    Text(const char* text) { assign(text); }
    Text(const Text& other) noexcept { take_copy(other); }
    Text(Text&& other) noexcept
        : data_(other.data_.load(std::memory_order_relaxed)),
          size_(other.size_),
          tagged_(other.tagged_.load(std::memory_order_relaxed)) {
        other.data_.store("", std::memory_order_relaxed);
        other.size_ = 0;
        other.tagged_.store(0, std::memory_order_relaxed);
    }
    ~Text() {
        // A text of a lasting arena has nothing to give back: no call, no
        // look at the arena.
        const std::uintptr_t tag = tagged_.load(std::memory_order_relaxed);
        if ((tag & ~kTags) != 0 && (tag & kLasting) == 0) arena()->release();
    }

    Text& operator=(const Text& other) noexcept {
        if (this != &other) {
            Arena* old = arena();
            take_copy(other);
            if (old) old->release();
        }
        return *this;
    }
    Text& operator=(Text&& other) noexcept {
        if (this != &other) {
            if (Arena* a = arena()) a->release();
            // Plain loads and stores: an exchange would be a locked instruction.
            data_.store(other.data_.load(std::memory_order_relaxed), std::memory_order_relaxed);
            size_ = other.size_;
            tagged_.store(other.tagged_.load(std::memory_order_relaxed), std::memory_order_relaxed);
            other.data_.store("", std::memory_order_relaxed);
            other.size_ = 0;
            other.tagged_.store(0, std::memory_order_relaxed);
        }
        return *this;
    }
    Text& operator=(std::string_view text) {
        assign(text);
        return *this;
    }
    Text& operator=(const std::string& text) {
        assign(text);
        return *this;
    }
    Text& operator=(const char* text) {
        assign(text);
        return *this;
    }

    // Bytes with static storage (a literal); no arena.
    static Text literal(std::string_view bytes) noexcept {
        Text t;
        t.data_.store(bytes.data(), std::memory_order_relaxed);
        t.size_ = bytes.size();
        return t;
    }
    // A view of bytes inside `arena`, which the caller has counted for it.
    static Text adopt(std::string_view bytes, Arena* arena) noexcept {
        Text t;
        t.data_.store(bytes.data(), std::memory_order_relaxed);
        t.size_ = bytes.size();
        t.tagged_.store(reinterpret_cast<std::uintptr_t>(arena) | (arena->lasting() ? kLasting : 0),
                        std::memory_order_relaxed);
        return t;
    }
    // The same for the content of a JSON string without escapes: bytes the
    // writer can copy as they stand.
    static Text adopt_json(std::string_view bytes, Arena* arena) noexcept {
        Text t = adopt(bytes, arena);
        t.tagged_.fetch_or(kNoEscapes, std::memory_order_relaxed);
        return t;
    }
    // The content of a JSON string as it stands inside `arena` (`raw` just
    // past its opening quote, with escapes the parser has checked), `size`
    // bytes once decoded; the caller has counted the arena for it.
    // `raw_size`: the bytes between the quotes; both sizes are below 4 GiB
    // (simdjson's limit on a document).
    static Text adopt_escaped(const char* raw, size_type raw_size, size_type size,
                              Arena* arena) noexcept {
        Text t = adopt({raw, size}, arena);
        t.size_ = size | (raw_size << 32);
        t.tagged_.fetch_or(kEscaped | kPacked, std::memory_order_relaxed);
        return t;
    }

    const char* data() const {
        if (tagged_.load(std::memory_order_acquire) & kEscaped) return decode();
        return data_.load(std::memory_order_relaxed);
    }
    size_type size() const noexcept {
        return tagged_.load(std::memory_order_relaxed) & kPacked ? size_ & 0xffffffffu : size_;
    }
    size_type length() const noexcept { return size(); }
    bool empty() const noexcept { return size() == 0; }
    const char* begin() const { return data(); }
    const char* end() const { return data() + size(); }
    char operator[](size_type i) const { return data()[i]; }
    char front() const { return data()[0]; }
    char back() const { return data()[size() - 1]; }

    std::string_view view() const { return {data(), size()}; }
    operator std::string_view() const { return view(); }
    std::string str() const { return std::string(view()); }
    // For code that keeps a std::string (a copy).
    operator std::string() const { return str(); }

    // Whether the bytes are known to need no escape in JSON.
    bool needs_no_escape() const noexcept {
        return tagged_.load(std::memory_order_relaxed) & kNoEscapes;
    }
    // The bytes between the quotes of the string as read while the text
    // still has them (not yet decoded); for the writer.
    bool escaped_form(std::string_view& raw) const;

    void clear() noexcept {
        if (Arena* a = arena()) a->release();
        data_.store("", std::memory_order_relaxed);
        size_ = 0;
        tagged_.store(0, std::memory_order_relaxed);
    }

    bool starts_with(std::string_view s) const { return view().starts_with(s); }
    bool ends_with(std::string_view s) const { return view().ends_with(s); }
    bool contains(std::string_view s) const { return view().find(s) != npos; }
    bool contains(char c) const { return view().find(c) != npos; }
    size_type find(std::string_view s, size_type pos = 0) const { return view().find(s, pos); }
    size_type find(char c, size_type pos = 0) const { return view().find(c, pos); }
    size_type rfind(std::string_view s, size_type pos = npos) const { return view().rfind(s, pos); }
    size_type rfind(char c, size_type pos = npos) const { return view().rfind(c, pos); }
    std::string_view substr(size_type pos, size_type count = npos) const {
        return view().substr(pos, count);
    }

    friend bool operator==(const Text& a, const Text& b) {
        return a.size() == b.size() && a.view() == b.view();
    }
    friend bool operator==(const Text& a, std::string_view b) {
        return a.size() == b.size() && a.view() == b;
    }
    friend bool operator==(const Text& a, const std::string& b) { return a == std::string_view(b); }
    friend bool operator==(const Text& a, const char* b) { return a == std::string_view(b); }
    friend std::strong_ordering operator<=>(const Text& a, const Text& b) {
        return a.view() <=> b.view();
    }
    friend std::strong_ordering operator<=>(const Text& a, std::string_view b) {
        return a.view() <=> b;
    }
    friend std::strong_ordering operator<=>(const Text& a, const std::string& b) {
        return a.view() <=> std::string_view(b);
    }
    friend std::strong_ordering operator<=>(const Text& a, const char* b) {
        return a.view() <=> std::string_view(b);
    }

  private:
    // Arenas are aligned, so the low bits of their address are free.
    static constexpr std::uintptr_t kEscaped = 1;  // data_ holds the written form
    // size_ holds the written form's size above the decoded size; stays set
    // after decoding.
    static constexpr std::uintptr_t kPacked = 2;
    static constexpr std::uintptr_t kNoEscapes = 4;  // read from JSON without escapes
    static constexpr std::uintptr_t kLasting = 8;    // the arena is lasting()
    static constexpr std::uintptr_t kTags = kEscaped | kPacked | kNoEscapes | kLasting;

    Arena* arena() const noexcept {
        return reinterpret_cast<Arena*>(tagged_.load(std::memory_order_relaxed) & ~kTags);
    }
    void assign(std::string_view text);
    // Copies `other` (counting its arena) into this text, whose own count the
    // caller has dealt with.
    void take_copy(const Text& other) noexcept;
    // Decodes the written form into the arena, once; returns the bytes.
    const char* decode() const;

    // Changed only under the arena's lock while the escaped bit is set.
    mutable std::atomic<const char*> data_{""};
    size_type size_ = 0;
    mutable std::atomic<std::uintptr_t> tagged_{0};  // Arena* | tags
};

// Whether the content of a JSON string (between its quotes, accepted by the
// parser) is spelt as the writer spells it: every escape one it would write.
bool is_written_form(std::string_view raw) noexcept;

inline std::string operator+(std::string a, const Text& b) {
    a.append(b.view());
    return a;
}
inline std::string operator+(const Text& a, std::string_view b) {
    std::string s(a.view());
    s.append(b);
    return s;
}
inline std::string operator+(const char* a, const Text& b) {
    std::string s(a);
    s.append(b.view());
    return s;
}

inline std::ostream& operator<<(std::ostream& out, const Text& t) {
    return out << t.view();
}

// A list field: the vector interface, with text elements; converts to and
// from lists of std::string for code that keeps those.
class TextList : public std::vector<Text> {
  public:
    using std::vector<Text>::vector;
    TextList() = default;
    TextList(const std::vector<std::string>& list) : std::vector<Text>(list.begin(), list.end()) {}
    using std::vector<Text>::operator=;
    TextList& operator=(std::initializer_list<Text> list) {
        assign(list);
        return *this;
    }
    TextList& operator=(const std::vector<std::string>& list) {
        assign(list.begin(), list.end());
        return *this;
    }
    using std::vector<Text>::push_back;
    void push_back(std::string_view text) { emplace_back(text); }
    void push_back(const char* text) { emplace_back(text); }
    void push_back(const std::string& text) { emplace_back(std::string_view(text)); }
    operator std::vector<std::string>() const { return {begin(), end()}; }

    friend bool operator==(const TextList& a, const TextList& b) {
        return std::equal(a.begin(), a.end(), b.begin(), b.end());
    }
    friend bool operator==(const TextList& a, const std::vector<std::string>& b) {
        return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                          [](const Text& x, const std::string& y) { return x == y; });
    }
};

}  // namespace telmoro::issues

template <>
struct std::hash<telmoro::issues::Text> {
    std::size_t operator()(const telmoro::issues::Text& t) const noexcept {
        return std::hash<std::string_view>{}(t.view());
    }
};

template <>
struct fmt::formatter<telmoro::issues::Text> : fmt::formatter<std::string_view> {
    template <class Context>
    auto format(const telmoro::issues::Text& t, Context& ctx) const {
        return fmt::formatter<std::string_view>::format(t.view(), ctx);
    }
};
