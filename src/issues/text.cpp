// The arena and the assignment of record text.
#include "issues/text.hpp"

#include <algorithm>
#include <cstring>

namespace telmoro::issues {

namespace {

constexpr std::size_t kMaxChunk = std::size_t(1) << 20;

// New text of this thread goes to one arena; records that outlive the thread
// keep it alive.
class FreshArena {
  public:
    FreshArena() : arena_(Arena::create()) {}
    ~FreshArena() { arena_->release(); }
    FreshArena(const FreshArena&) = delete;
    FreshArena& operator=(const FreshArena&) = delete;
    Arena* get() const { return arena_; }

  private:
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
        chunks_.push_back(std::make_unique_for_overwrite<char[]>(chunk));
        next_ = chunks_.back().get();
        left_ = chunk;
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
    if (text.empty()) {
        if (arena_) arena_->release();
        data_ = "";
        size_ = 0;
        arena_ = nullptr;
        return;
    }
    if (!arena_) {
        arena_ = fresh_arena();
        arena_->retain();
    }
    // The arena frees nothing while it lives, so `text` may point into it.
    const std::string_view copied = arena_->copy(text);
    data_ = copied.data();
    size_ = copied.size();
}

}  // namespace telmoro::issues
