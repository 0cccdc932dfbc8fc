// A file's whole bytes as a test looks at what the station wrote: any size, through any link.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/text_file.h"
#include "platform/text_codec.h"

namespace ps {

// Reads in 16 KiB pieces until read returns 0, so a file of any size comes back whole. An open or
// read error gives nullopt rather than a partial result, and the descriptor is closed on both
// paths.
inline std::optional<std::string> ReadFileBytes(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::string bytes;
    char buf[16384];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0) break;
        bytes.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    return bytes;
}

inline std::optional<std::string> ReadBig5File(const std::filesystem::path& path) {
    auto bytes = ReadFileBytes(path);
    if (!bytes) return std::nullopt;
    return Big5ToUtf8(*bytes);
}

// A nullopt for a missing file carries through, so a missing file and an empty one stay apart.
inline std::optional<std::vector<std::string>> ReadBig5Lines(const std::filesystem::path& path) {
    auto text = ReadBig5File(path);
    if (!text) return std::nullopt;
    return SplitLines(*text);
}

}  // namespace ps
