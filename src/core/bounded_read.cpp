/*
 * Reads from an already opened descriptor in two ways: sequentially up to a byte limit, stopping
 * where the file ends, or positionally with pread for an exact span at an offset.
 */
#include "core/bounded_read.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace ps {

std::optional<std::string> ReadOpenedBytesAtMost(int fd, size_t limit, int& error) {
    error = 0;
    // Grown as the bytes come, so a large limit costs nothing for a small file.
    std::string bytes;
    char buf[65536];
    while (bytes.size() < limit) {
        // Each read asks for at most the buffer or the bytes still allowed, so the result never
        // exceeds limit; a read interrupted by a signal (EINTR) is retried.
        const ssize_t n = ::read(fd, buf, std::min(sizeof buf, limit - bytes.size()));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error = errno;
            return std::nullopt;
        }
        if (n == 0) break;
        bytes.append(buf, static_cast<size_t>(n));
    }
    return bytes;
}

std::optional<std::string> ReadBytesAt(int fd, uint64_t at, size_t size) {
    std::string bytes(size, '\0');
    for (size_t done = 0; done < size;) {
        const ssize_t n =
            ::pread(fd, bytes.data() + done, size - done, static_cast<off_t>(at + done));
        // Zero bytes means the file ended before size bytes were read; both that and a read error
        // give nullopt.
        if (n <= 0) return std::nullopt;
        done += static_cast<size_t>(n);
    }
    return bytes;
}

}  // namespace ps
