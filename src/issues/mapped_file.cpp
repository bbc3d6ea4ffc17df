// Mapped files and the SIGBUS handler that keeps their vanished pages readable.
#include "issues/mapped_file.hpp"

#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <mutex>

namespace telmoro::issues {

namespace {

// Live mappings, read by the signal handler without locks. A mapping that
// finds no free slot is not made (the caller reads the file instead).
struct Slot {
    std::atomic<std::uintptr_t> begin{0};
    std::atomic<std::uintptr_t> end{0};
    std::atomic<bool> damaged{false};
};
constexpr int kSlots = 64;
Slot g_slots[kSlots];
struct sigaction g_previous;

std::uintptr_t page_size() {
    static const auto size = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    return size;
}

// A truncation in place takes the pages past the new end away from every
// mapping, and touching one raises SIGBUS. For our mappings, zero pages take
// their place and the access goes on; any other SIGBUS goes where it went
// before.
void on_sigbus(int sig, siginfo_t* info, void* context) {
    const auto address = reinterpret_cast<std::uintptr_t>(info->si_addr);
    for (Slot& slot : g_slots) {
        const std::uintptr_t begin = slot.begin.load(std::memory_order_acquire);
        const std::uintptr_t end = slot.end.load(std::memory_order_acquire);
        if (begin == 0 || address < begin || address >= end) continue;
        const std::uintptr_t page = address & ~(page_size() - 1);
        ::mmap(reinterpret_cast<void*>(page), end - page, PROT_READ,
               MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
        slot.damaged.store(true, std::memory_order_release);
        return;
    }
    if (g_previous.sa_flags & SA_SIGINFO) {
        g_previous.sa_sigaction(sig, info, context);
    } else if (g_previous.sa_handler != SIG_DFL && g_previous.sa_handler != SIG_IGN) {
        g_previous.sa_handler(sig);
    } else {
        // The faulting access runs again and meets the default action.
        ::signal(SIGBUS, SIG_DFL);
    }
}

void install_handler() {
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction action {};
        action.sa_sigaction = on_sigbus;
        action.sa_flags = SA_SIGINFO | SA_ONSTACK;
        ::sigemptyset(&action.sa_mask);
        ::sigaction(SIGBUS, &action, &g_previous);
    });
}

int claim_slot(std::uintptr_t begin, std::uintptr_t end) {
    for (int k = 0; k < kSlots; ++k) {
        std::uintptr_t expected = 0;
        if (g_slots[k].begin.compare_exchange_strong(expected, begin, std::memory_order_acq_rel)) {
            g_slots[k].damaged.store(false, std::memory_order_relaxed);
            g_slots[k].end.store(end, std::memory_order_release);
            return k;
        }
    }
    return -1;
}

}  // namespace

std::unique_ptr<MappedFile> MappedFile::map(int fd, std::size_t size) {
    install_handler();
    const std::size_t length = (size + page_size() - 1) & ~(page_size() - 1);
    // MAP_POPULATE maps the cached pages in one call instead of one fault each.
    void* data = ::mmap(nullptr, length, PROT_READ, MAP_SHARED | MAP_POPULATE, fd, 0);
    if (data == MAP_FAILED) return nullptr;
    const auto begin = reinterpret_cast<std::uintptr_t>(data);
    const int slot = claim_slot(begin, begin + length);
    if (slot < 0) {
        ::munmap(data, length);
        return nullptr;
    }
    return std::unique_ptr<MappedFile>(
        new MappedFile(static_cast<const char*>(data), size, length, slot));
}

MappedFile::~MappedFile() {
    g_slots[slot_].end.store(0, std::memory_order_release);
    ::munmap(const_cast<char*>(data_), length_);
    g_slots[slot_].begin.store(0, std::memory_order_release);
}

bool MappedFile::damaged() const {
    return g_slots[slot_].damaged.load(std::memory_order_acquire);
}

}  // namespace telmoro::issues
