#include "core/bounded_read.h"

#include <unistd.h>

#include <cerrno>

namespace ps {

std::optional<std::string> ReadOpenedBytesAtMost(int fd, size_t limit, int& error) {
    error = 0;
    std::string bytes(limit, '\0');
    size_t got = 0;
    while (got < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error = errno;
            return std::nullopt;
        }
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    bytes.resize(got);
    return bytes;
}

}  // namespace ps
