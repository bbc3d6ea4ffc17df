// Record text that does not own its bytes: a view into an arena kept alive by
// every text that points into it.
#pragma once

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <compare>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace telmoro::issues {

// The bytes that texts point into: whatever a read kept (a mapping of the
// file, a buffer of git's output) and the pieces copied in (unescaped
// strings, changed fields). Freed with the last text or holder that counts it.
class Arena {
  public:
    // Something the arena frees when it goes (a mapping, a buffer).
    struct Owned {
        virtual ~Owned() = default;
    };

    // A new arena, counted once for the caller.
    static Arena* create();

    void retain() noexcept { refs_.fetch_add(1, std::memory_order_relaxed); }
    void release() noexcept {
        if (refs_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
    }
    // The same while only the calling thread can see the arena (a read in
    // progress): no locked instruction per text.
    void retain_unshared() noexcept {
        refs_.store(refs_.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    }

    // Copies `bytes` in and returns where they now are. Safe from any thread.
    std::string_view copy(std::string_view bytes);
    // The same while only the calling thread can see the arena.
    std::string_view copy_unshared(std::string_view bytes);
    // Room for `size` bytes, for a buffer the caller fills before sharing.
    char* allocate_unshared(std::size_t size);

    void own(std::unique_ptr<Owned> owned) { owned_.push_back(std::move(owned)); }

    Arena(const Arena&) = delete;
    Arena& operator=(const Arena&) = delete;

  private:
    Arena() = default;
    ~Arena() = default;

    std::atomic<std::size_t> refs_{1};
    std::mutex mutex_;
    std::vector<std::unique_ptr<char[]>> chunks_;
    char* next_ = nullptr;
    std::size_t left_ = 0;
    std::size_t chunk_size_ = 4096;
    std::vector<std::unique_ptr<Owned>> owned_;
};

// Text of a record. It reads like a std::string_view and assigns like a
// std::string: an assigned value is copied into the arena the text already
// points into (or, for a text that points into none, into one arena of the
// calling thread for new text). Copies share the bytes.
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
    Text(const Text& other) noexcept
        : data_(other.data_), size_(other.size_), arena_(other.arena_) {
        if (arena_) arena_->retain();
    }
    Text(Text&& other) noexcept : data_(other.data_), size_(other.size_), arena_(other.arena_) {
        other.data_ = "";
        other.size_ = 0;
        other.arena_ = nullptr;
    }
    ~Text() {
        if (arena_) arena_->release();
    }

    Text& operator=(const Text& other) noexcept {
        if (other.arena_) other.arena_->retain();
        if (arena_) arena_->release();
        data_ = other.data_;
        size_ = other.size_;
        arena_ = other.arena_;
        return *this;
    }
    Text& operator=(Text&& other) noexcept {
        if (this != &other) {
            if (arena_) arena_->release();
            data_ = std::exchange(other.data_, "");
            size_ = std::exchange(other.size_, 0);
            arena_ = std::exchange(other.arena_, nullptr);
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
        t.data_ = bytes.data();
        t.size_ = bytes.size();
        return t;
    }
    // A view of bytes inside `arena`, which the caller has counted for it.
    static Text adopt(std::string_view bytes, Arena* arena) noexcept {
        Text t;
        t.data_ = bytes.data();
        t.size_ = bytes.size();
        t.arena_ = arena;
        return t;
    }

    const char* data() const noexcept { return data_; }
    size_type size() const noexcept { return size_; }
    size_type length() const noexcept { return size_; }
    bool empty() const noexcept { return size_ == 0; }
    const char* begin() const noexcept { return data_; }
    const char* end() const noexcept { return data_ + size_; }
    char operator[](size_type i) const noexcept { return data_[i]; }
    char front() const noexcept { return data_[0]; }
    char back() const noexcept { return data_[size_ - 1]; }

    std::string_view view() const noexcept { return {data_, size_}; }
    operator std::string_view() const noexcept { return view(); }
    std::string str() const { return std::string(data_, size_); }
    // For code that keeps a std::string (a copy).
    operator std::string() const { return str(); }

    void clear() noexcept { *this = Text(); }

    bool starts_with(std::string_view s) const noexcept { return view().starts_with(s); }
    bool ends_with(std::string_view s) const noexcept { return view().ends_with(s); }
    bool contains(std::string_view s) const noexcept { return view().find(s) != npos; }
    bool contains(char c) const noexcept { return view().find(c) != npos; }
    size_type find(std::string_view s, size_type pos = 0) const noexcept {
        return view().find(s, pos);
    }
    size_type find(char c, size_type pos = 0) const noexcept { return view().find(c, pos); }
    size_type rfind(std::string_view s, size_type pos = npos) const noexcept {
        return view().rfind(s, pos);
    }
    size_type rfind(char c, size_type pos = npos) const noexcept { return view().rfind(c, pos); }
    std::string_view substr(size_type pos, size_type count = npos) const {
        return view().substr(pos, count);
    }

    friend bool operator==(const Text& a, const Text& b) noexcept { return a.view() == b.view(); }
    friend bool operator==(const Text& a, std::string_view b) noexcept { return a.view() == b; }
    friend bool operator==(const Text& a, const std::string& b) noexcept {
        return a.view() == std::string_view(b);
    }
    friend bool operator==(const Text& a, const char* b) noexcept {
        return a.view() == std::string_view(b);
    }
    friend std::strong_ordering operator<=>(const Text& a, const Text& b) noexcept {
        return a.view() <=> b.view();
    }
    friend std::strong_ordering operator<=>(const Text& a, std::string_view b) noexcept {
        return a.view() <=> b;
    }
    friend std::strong_ordering operator<=>(const Text& a, const std::string& b) noexcept {
        return a.view() <=> std::string_view(b);
    }
    friend std::strong_ordering operator<=>(const Text& a, const char* b) noexcept {
        return a.view() <=> std::string_view(b);
    }

  private:
    void assign(std::string_view text);

    const char* data_ = "";
    size_type size_ = 0;
    Arena* arena_ = nullptr;
};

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
