// The floor of every issue-file command: map the file and validate each line
// with simdjson's DOM parser, nothing else. Prints the number of valid lines.
//   floor FILE
#include <fcntl.h>
#include <simdjson.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: floor FILE\n");
        return 2;
    }
    const int fd = ::open(argv[1], O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0) {
        std::perror(argv[1]);
        return 1;
    }
    const auto size = static_cast<std::size_t>(st.st_size);
    if (size == 0) return std::puts("0") < 0;
    const long page = ::sysconf(_SC_PAGESIZE);
    const std::size_t length =
        (size + std::size_t(page) - 1) / std::size_t(page) * std::size_t(page);
    void* map = ::mmap(nullptr, length, PROT_READ, MAP_SHARED | MAP_POPULATE, fd, 0);
    if (map == MAP_FAILED) {
        std::perror("mmap");
        return 1;
    }
    const char* p = static_cast<const char*>(map);
    const char* end = p + size;
    const char* readable_end = p + length;
    simdjson::dom::parser parser;
    std::size_t valid = 0;
    while (p < end) {
        const char* nl = static_cast<const char*>(std::memchr(p, '\n', std::size_t(end - p)));
        const char* line_end = nl ? nl : end;
        // The mapping gives simdjson its padding except at the very end.
        const bool padded = readable_end - line_end >= std::ptrdiff_t(simdjson::SIMDJSON_PADDING);
        simdjson::dom::element root;
        if (parser.parse(p, std::size_t(line_end - p), !padded).get(root) == simdjson::SUCCESS) {
            ++valid;
        }
        p = nl ? nl + 1 : end;
    }
    std::printf("%zu\n", valid);
    return 0;
}
