/*
 * Takes a file's stamp with stat, following links: device and inode name the file, and the
 * status-change time is folded into nanoseconds; nullopt when stat fails.
 */
#include "core/file_stamp.h"

#include <sys/stat.h>

namespace ps {

std::optional<FileStamp> StampOfFile(const std::filesystem::path& file) {
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0) return std::nullopt;
    return FileStamp{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino),
                     static_cast<int64_t>(st.st_size),
                     static_cast<int64_t>(st.st_ctim.tv_sec) * 1'000'000'000 + st.st_ctim.tv_nsec,
                     S_ISREG(st.st_mode)};
}

}  // namespace ps
