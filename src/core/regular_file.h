// Opening a file the station keeps in its program folder: never through a symbolic link, never
// onto a file that has another name (a hard link), a folder, a fifo or a device. A link planted in
// place of such a file would have the station read whatever it points at, or blank it on a write.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>

namespace ps {

struct RegularFile {
    int fd = -1;
    // When fd is -1: refused (a link of either kind, or not a regular file) or what the system
    // said, in why.
    bool refused = false;
    int error = 0;
    std::string why;
};

// flags as for open(2) (O_RDONLY, O_RDWR, O_CREAT ...); O_NOFOLLOW, O_NONBLOCK and O_CLOEXEC are
// added. The caller closes fd.
RegularFile OpenRegularFile(const std::filesystem::path& file, int flags, mode_t mode = 0644);

}  // namespace ps
