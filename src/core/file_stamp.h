// What tells one state of a file from the next without reading it: the file itself (a
// replacement is a new file), its size and the time of its last change, which no program can set
// back. What was read from or written to a file stays good while its stamp is the same.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

namespace ps {

struct FileStamp {
    uint64_t device = 0;
    uint64_t inode = 0;
    int64_t size = 0;
    int64_t changedNs = 0;
    bool regular = false;
    bool operator==(const FileStamp&) const = default;
};

// Nullopt when the file is missing or cannot be looked at.
std::optional<FileStamp> StampOfFile(const std::filesystem::path& file);

}  // namespace ps
