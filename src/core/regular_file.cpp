#include "core/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace ps {

RegularFile OpenRegularFile(const std::filesystem::path& file, int flags, mode_t mode) {
    RegularFile out;
    // Not blocking: a fifo planted there would otherwise hold the open until a writer came.
    const int fd = ::open(file.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, mode);
    if (fd < 0) {
        out.error = errno;
        out.refused = errno == ELOOP;
        out.why = out.refused ? "a symbolic link" : std::strerror(errno);
        return out;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        out.refused = true;
        out.error = EINVAL;
        out.why = "not a regular file";
        return out;
    }
    // A second name of a file elsewhere (a hard link) would have the station read or rewrite that
    // file as surely as a symbolic link. Looked at on the file opened, so it cannot change after.
    if (st.st_nlink > 1) {
        ::close(fd);
        out.refused = true;
        out.error = EMLINK;
        out.why = "a hard link";
        return out;
    }
    out.fd = fd;
    return out;
}

}  // namespace ps
