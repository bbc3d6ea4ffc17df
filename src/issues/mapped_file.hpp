// A read-only mapping of a file that a truncation in place cannot turn into a crash.
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>

#include "issues/text.hpp"

namespace telmoro::issues {

// The file's pages, not a copy: nothing is zeroed or copied to read it. When
// the file shrinks in place, the vanished pages read as zeros instead of
// raising SIGBUS, and damaged() tells.
class MappedFile : public Arena::Owned {
  public:
    // Maps the first `size` bytes of `fd` (size > 0). Null when the file
    // cannot be mapped (not a regular file, say, or too many mappings live).
    static std::unique_ptr<MappedFile> map(int fd, std::size_t size);
    ~MappedFile() override;
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    std::string_view bytes() const { return {data_, size_}; }
    // Reading may go up to here (the end of the last page), not further.
    const char* readable_end() const { return data_ + length_; }
    // Whether a page vanished since the mapping was made.
    bool damaged() const;

  private:
    MappedFile(const char* data, std::size_t size, std::size_t length, int slot)
        : data_(data), size_(size), length_(length), slot_(slot) {}

    const char* data_;
    std::size_t size_;
    std::size_t length_;  // mapped length, whole pages
    int slot_;
};

}  // namespace telmoro::issues
