#include "core/folder_watch.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>

namespace ps {

FolderWatch::~FolderWatch() {
    close();
}

void FolderWatch::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

void FolderWatch::arm(const std::filesystem::path& folder) {
    close();
    fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd_ < 0) return;
    constexpr uint32_t kEvents =
        IN_CREATE | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
    if (::inotify_add_watch(fd_, folder.c_str(), kEvents) < 0) close();
}

bool FolderWatch::changed() {
    if (fd_ < 0) return true;
    alignas(inotify_event) char events[4096];
    const ssize_t n = ::read(fd_, events, sizeof events);
    if (n < 0 && errno == EAGAIN) return false;
    // An event, a lost queue or a read that failed: the folder is listed again and the watch
    // armed anew.
    close();
    return true;
}

}  // namespace ps
