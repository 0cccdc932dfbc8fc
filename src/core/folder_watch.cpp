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

bool FolderWatch::drain() {
    alignas(inotify_event) char events[4096];
    for (;;) {
        const ssize_t n = ::read(fd_, events, sizeof events);
        if (n > 0) continue;
        return n < 0 && errno == EAGAIN;
    }
}

void FolderWatch::arm(const std::filesystem::path& folder) {
    seen_ = false;
    // Another folder than last time: a fresh queue, so the old folder's notices cannot come.
    if (folder != folder_) close();
    folder_ = folder;
    if (fd_ < 0) fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd_ < 0) return;
    // What came before this arming is of no interest: the caller lists the folder next.
    if (!drain()) {
        close();
        return;
    }
    constexpr uint32_t kEvents =
        IN_CREATE | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
    // The same folder again: the kernel keeps its one watch; a folder made anew under the name
    // gets a watch of its own, the old one having ended with its folder.
    if (::inotify_add_watch(fd_, folder.c_str(), kEvents) < 0) close();
}

bool FolderWatch::changed() {
    if (fd_ < 0 || seen_) return true;
    alignas(inotify_event) char events[4096];
    const ssize_t n = ::read(fd_, events, sizeof events);
    if (n < 0 && errno == EAGAIN) return false;
    // An event or a lost queue: the folder is listed again and the watch armed anew. A read
    // that failed ends the watch.
    if (n <= 0) close();
    seen_ = true;
    return true;
}

}  // namespace ps
