// The whole issue file in memory, for records that view its bytes.
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>

#include "issues/text.hpp"
#include "util/error.hpp"

namespace telmoro::issues {

// The bytes of a file followed by simdjson's padding (zeros), in memory
// taken in 2 MiB pages where the kernel gives them: on virtual machines the
// first touch of each 4 KiB page of fresh memory, or of a mapped file, traps
// to the host, which cost a large read more than parsing it.
class FileBytes : public Arena::Owned {
  public:
    // Reads `fd` to its end; `size_hint`: its size when known (0 if not).
    static Result<std::unique_ptr<FileBytes>> read(int fd, std::size_t size_hint);
    // A copy of `text`.
    static std::unique_ptr<FileBytes> copy(std::string_view text);
    // Room for `capacity` bytes (and the padding), to be filled through data().
    static std::unique_ptr<FileBytes> empty(std::size_t capacity);
    char* data() { return data_; }
    ~FileBytes() override;
    FileBytes(const FileBytes&) = delete;
    FileBytes& operator=(const FileBytes&) = delete;

    std::string_view bytes() const { return {data_, size_}; }
    // Reading may go up to here.
    const char* readable_end() const { return data_ + capacity_; }

  private:
    FileBytes() = default;
    // Room for `capacity` bytes, keeping those read so far.
    void reserve(std::size_t capacity);

    char* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;  // of the mapping, whole pages
};

}  // namespace telmoro::issues
