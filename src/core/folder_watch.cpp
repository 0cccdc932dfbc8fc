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
    arm(folder, IN_CREATE | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR);
}

void FolderWatch::armForAnyChange(const std::filesystem::path& folder) {
    arm(folder, IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_CLOSE_WRITE | IN_ATTRIB |
                    IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR);
}

void FolderWatch::arm(const std::filesystem::path& folder, uint32_t events) {
    close();
    fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd_ < 0) return;
    if (::inotify_add_watch(fd_, folder.c_str(), events) < 0) close();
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
