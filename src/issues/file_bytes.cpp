// Reading a file into memory of large pages.
#include "issues/file_bytes.hpp"

#include <simdjson.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>

#include "issues/heap_prefault.hpp"
#include "util/os_error.hpp"

namespace telmoro::issues {

namespace {

constexpr std::size_t kPage = 4096;
constexpr std::size_t kHugePage = std::size_t(2) << 20;
constexpr std::size_t kPad = simdjson::SIMDJSON_PADDING;

}  // namespace

FileBytes::~FileBytes() {
    if (data_) ::munmap(data_, capacity_);
}

void FileBytes::reserve(std::size_t capacity) {
    // Small files take whole small pages; large ones whole huge pages.
    const std::size_t unit = capacity >= kHugePage ? kHugePage : kPage;
    const std::size_t length = (capacity + unit - 1) / unit * unit;
    void* p = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    if (unit == kHugePage) prefault(p, length);
    auto* data = static_cast<char*>(p);
    if (data_) {
        std::memcpy(data, data_, size_);
        ::munmap(data_, capacity_);
    }
    data_ = data;
    capacity_ = length;
}

Result<std::unique_ptr<FileBytes>> FileBytes::read(int fd, std::size_t size_hint) {
    std::unique_ptr<FileBytes> file(new FileBytes());
    // One byte more than the size, so that the end shows in one read.
    file->reserve(size_hint + 1 + kPad);
    while (true) {
        if (file->size_ + kPad >= file->capacity_) file->reserve(file->capacity_ * 2);
        const ssize_t n =
            ::read(fd, file->data_ + file->size_, file->capacity_ - kPad - file->size_);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(util::last_os_error());
        }
        if (n == 0) break;
        file->size_ += static_cast<std::size_t>(n);
    }
    // The parser may look at the padding after a line: keep it defined.
    std::memset(file->data_ + file->size_, 0, kPad);
    return file;
}

std::unique_ptr<FileBytes> FileBytes::empty(std::size_t capacity) {
    std::unique_ptr<FileBytes> file(new FileBytes());
    file->reserve(capacity + kPad);
    return file;
}

std::unique_ptr<FileBytes> FileBytes::copy(std::string_view text) {
    std::unique_ptr<FileBytes> file(new FileBytes());
    file->reserve(text.size() + kPad);
    std::memcpy(file->data_, text.data(), text.size());
    file->size_ = text.size();
    return file;
}

}  // namespace telmoro::issues
