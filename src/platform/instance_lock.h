// Single-instance guard: flocks held for the life of the process on the program folder itself and
// on a lock file in it. The kernel drops them when the process dies, so a station killed hard
// starts again.
#pragma once

#include <filesystem>
#include <string>

namespace ps {

class InstanceLock {
  public:
    explicit InstanceLock(const std::filesystem::path& home);
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    // False only when another running station holds the folder. A lock that cannot be opened
    // (a folder the station may not write, a lock file another user left) is no running station.
    bool acquired() const { return !heldElsewhere_; }
    // What could not be opened or locked, for the start-up to say; empty when all was taken.
    const std::string& problem() const { return problem_; }

  private:
    int folderFd_ = -1;
    int fileFd_ = -1;
    bool heldElsewhere_ = false;
    std::string problem_;
};

}  // namespace ps
