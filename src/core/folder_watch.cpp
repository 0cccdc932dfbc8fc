#include "core/folder_watch.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <mutex>
#include <vector>

namespace ps {

namespace {

std::atomic<uint64_t> gMade = 0;
std::atomic<uint64_t> gClosed = 0;

// The instances of watches that ended, for the next watch to take (any thread). A few are kept;
// the kernel closes them when the process ends.
class SpareInstances {
  public:
    static SpareInstances& process() {
        static auto* spares = new SpareInstances;  // never destroyed: watches may outlive statics
        return *spares;
    }

    int take() {
        {
            std::lock_guard<std::mutex> g(lock_);
            if (!fds_.empty()) {
                const int fd = fds_.back();
                fds_.pop_back();
                return fd;
            }
        }
        const int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (fd >= 0) ++gMade;
        return fd;
    }

    void give(int fd) {
        {
            std::lock_guard<std::mutex> g(lock_);
            if (fds_.size() < kMostKept) {
                fds_.push_back(fd);
                return;
            }
        }
        Close(fd);
    }

    static void Close(int fd) {
        ::close(fd);
        ++gClosed;
    }

  private:
    static constexpr size_t kMostKept = 32;
    std::mutex lock_;
    std::vector<int> fds_;
};

}  // namespace

FolderWatchInstances FolderWatchInstanceCounts() {
    return {gMade.load(), gClosed.load()};
}

FolderWatch::~FolderWatch() {
    if (fd_ < 0) return;
    // What is still queued for this watch is read by nobody: the next owner reads past it.
    if (wd_ >= 0) ::inotify_rm_watch(fd_, wd_);
    SpareInstances::process().give(fd_);
}

void FolderWatch::letGo() {
    SpareInstances::Close(fd_);
    fd_ = -1;
    wd_ = -1;
}

void FolderWatch::arm(const std::filesystem::path& folder) {
    arm(folder, IN_CREATE | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR);
}

void FolderWatch::armForAnyChange(const std::filesystem::path& folder) {
    arm(folder, IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_CLOSE_WRITE | IN_ATTRIB |
                    IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR);
}

// Whatever the kernel queued before the arming is read and dropped, so only what comes after it
// counts, as with a fresh instance. The watch of the folder now at that path replaces the mask
// of one already on it, or is added and the old one taken off.
void FolderWatch::arm(const std::filesystem::path& folder, uint32_t events) {
    if (fd_ < 0) fd_ = SpareInstances::process().take();
    changed_ = false;
    if (fd_ < 0 || !readEvents(false)) {
        wd_ = -1;
        return;
    }
    const int wd = ::inotify_add_watch(fd_, folder.c_str(), events);
    if (wd_ >= 0 && wd_ != wd) ::inotify_rm_watch(fd_, wd_);
    wd_ = wd;
}

bool FolderWatch::changed() {
    if (changed_ || !watching()) return true;
    if (!readEvents(true)) return true;
    return changed_;
}

// With keep false (an arming) what was queued is read and dropped. Otherwise events of other
// watches (one taken off, one a former owner of the instance left) are passed over. An event of
// this watch, or a queue that overflowed, is a change; the kernel's word that it dropped the watch
// (the folder removed, its file system gone) leaves none to read.
bool FolderWatch::readEvents(bool keep) {
    alignas(inotify_event) char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd_, buffer, sizeof buffer);
        if (n < 0 && errno == EAGAIN) return true;
        if (n <= 0) {
            // A read that failed: the instance is let go and the next arming takes another.
            letGo();
            changed_ = true;
            return false;
        }
        if (!keep) continue;
        for (ssize_t at = 0; at < n;) {
            const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
            if ((e->mask & IN_Q_OVERFLOW) || e->wd == wd_) changed_ = true;
            if (e->wd == wd_ && (e->mask & IN_IGNORED)) wd_ = -1;
            at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
        }
        if (changed_) return true;
    }
}

}  // namespace ps
