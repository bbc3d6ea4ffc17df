// Huge pages for memory a read is about to fill.
#include "issues/heap_prefault.hpp"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>

namespace telmoro::issues {

namespace {

constexpr std::uintptr_t kPage = 4096;
constexpr std::size_t kHugePage = std::size_t(2) << 20;
// Below this a read touches too little memory to be worth the calls.
constexpr std::size_t kPrefaultFrom = kHugePage;
constexpr int kDefaultTopPad = 128 * 1024;

// Whole pages of [start, start + length).
bool pages(const void* start, std::size_t length, std::uintptr_t& from, std::uintptr_t& to) {
    const auto begin = reinterpret_cast<std::uintptr_t>(start);
    from = begin & ~(kPage - 1);
    to = (begin + length + kPage - 1) & ~(kPage - 1);
    return to > from;
}

void advise_huge(const void* start, std::size_t length) {
    std::uintptr_t from, to;
    if (pages(start, length, from, to)) {
        (void)::madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
    }
}

void populate(const void* start, std::size_t length) {
    std::uintptr_t from, to;
    if (pages(start, length, from, to)) {
        (void)::madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE);
    }
}

}  // namespace

void prefault(const void* start, std::size_t length) {
    if (length < kPrefaultFrom) return;
    // Rounded outwards to whole pages: any neighbour taken in keeps its
    // content (both calls are hints that change no byte).
    advise_huge(start, length);
    populate(start, length);
}

HeapPrefault::HeapPrefault(std::size_t expected, std::size_t text_per_heap_byte)
    // Only the main thread allocates from the heap that sbrk grows; others
    // have arenas of their own, and the padding is the whole process's.
    : budget_(expected >= kPrefaultFrom && ::gettid() == ::getpid() ? expected : 0),
      ratio_(std::max<std::size_t>(text_per_heap_byte, 1)) {
    if (budget_ == 0) return;
    (void)::mallopt(M_TOP_PAD, static_cast<int>(std::min<std::size_t>(budget_, 1u << 30)));
    seen_ = ::sbrk(0);
}

HeapPrefault::~HeapPrefault() {
    if (seen_) (void)::mallopt(M_TOP_PAD, kDefaultTopPad);
}

void HeapPrefault::check(std::size_t consumed) {
    if (!seen_) return;
    void* now = ::sbrk(0);
    if (now != seen_) {
        auto* from = static_cast<char*>(seen_);
        auto* to = static_cast<char*>(now);
        seen_ = now;
        if (to > from && budget_ > 0 && !end_) {
            end_ = from + std::min(std::size_t(to - from), budget_);
            begin_ = done_ = from;
            base_ = consumed;
            advise_huge(begin_, std::size_t(end_ - begin_));
        }
    }
    if (!end_ || done_ == end_) return;
    const std::size_t ahead = (consumed - base_) / ratio_ + kHugePage;
    char* want = begin_ + std::min(ahead, std::size_t(end_ - begin_));
    if (want >= done_ + kHugePage || want == end_) {
        populate(done_, std::size_t(want - done_));
        done_ = want;
    }
}

}  // namespace telmoro::issues
