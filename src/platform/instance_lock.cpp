#include "platform/instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace ps {

namespace {

// Takes the lock on an open descriptor; false only when a running process holds it.
bool lockOrHeld(int fd, std::string& why) {
    if (fd < 0 || ::flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
    if (errno == EWOULDBLOCK) return false;
    why = std::strerror(errno);
    return true;
}

}  // namespace

InstanceLock::InstanceLock(const std::filesystem::path& home) {
    // The folder itself: every user who may list it may lock it, so two stations on one folder
    // meet here whoever runs them and whatever lies in the folder.
    const auto folder = home.empty() ? std::filesystem::path(".") : home;
    folderFd_ = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const int folderError = folderFd_ < 0 ? errno : 0;
    // The lock file, as earlier stations took it; a flock needs no write permission, so one that
    // cannot be written (left by another user) is opened for reading.
    const auto path = home / ".paystation.lock";
    fileFd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    int fileError = fileFd_ < 0 ? errno : 0;
    if (fileFd_ < 0) fileFd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    std::string why;
    heldElsewhere_ = !lockOrHeld(folderFd_, why) || !lockOrHeld(fileFd_, why);
    if (heldElsewhere_) return;
    if (folderFd_ < 0 && fileFd_ < 0) {
        problem_ = path.string() + " cannot be made (" + std::strerror(fileError) + ") nor " +
                   folder.string() + " locked (" + std::strerror(folderError) +
                   "): a second station on this folder would not be refused";
    } else if (fileError != 0) {
        problem_ =
            path.string() + " cannot be written (" + std::strerror(fileError) + ")" +
            (folderFd_ >= 0 ? ": the program folder itself is locked" : ": it is locked as it is");
    } else if (!why.empty()) {
        problem_ = path.string() + " cannot be locked (" + why + ")";
    }
}

InstanceLock::~InstanceLock() {
    if (fileFd_ >= 0) ::close(fileFd_);
    if (folderFd_ >= 0) ::close(folderFd_);
}

}  // namespace ps
