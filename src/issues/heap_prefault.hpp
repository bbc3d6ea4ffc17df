// Growing the heap in 2 MiB pages while a large read fills it.
#pragma once

#include <cstddef>

namespace telmoro::issues {

// On virtual machines the first touch of each 4 KiB page of fresh memory
// traps to the host, and a large read spent more time there than parsing.
// While one of these lives, the heap grows in one step of about `expected`
// bytes, asks for huge pages there and faults them in a little ahead of use
// (so that a wrong guess costs little memory); afterwards the heap grows as
// it did. On any thread but the main one it does nothing (other threads
// allocate from arenas of their own). Both requests are hints: where the
// kernel refuses them, pages fault in one by one.
class HeapPrefault {
  public:
    // `expected`: heap bytes the read will allocate, about one for every
    // `text_per_heap_byte` bytes of text it reads.
    HeapPrefault(std::size_t expected, std::size_t text_per_heap_byte);
    ~HeapPrefault();
    HeapPrefault(const HeapPrefault&) = delete;
    HeapPrefault& operator=(const HeapPrefault&) = delete;

    // Cheap (sbrk(0) reads a variable); call after each record with the
    // bytes of text read so far.
    void check(std::size_t consumed);

  private:
    std::size_t budget_;
    std::size_t ratio_;  // bytes of text per heap byte
    void* seen_ = nullptr;
    char* begin_ = nullptr;  // the part of one growth taken care of
    char* end_ = nullptr;
    char* done_ = nullptr;  // faulted in up to here
    std::size_t base_ = 0;  // text read when the heap grew
};

// Faults in [start, start + length) in huge pages where the kernel gives
// them, by one call (a hint, like the above).
void prefault(const void* start, std::size_t length);

}  // namespace telmoro::issues
