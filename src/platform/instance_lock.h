// Single-instance guard: an flock held on a file in the program folder for the life of the
// process. The kernel drops it when the process dies, so a station killed hard starts again.
#pragma once

#include <filesystem>

namespace ps {

class InstanceLock {
  public:
    explicit InstanceLock(const std::filesystem::path& home);
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    // False when another running station holds the folder.
    bool acquired() const { return fd_ >= 0; }

  private:
    int fd_ = -1;
};

}  // namespace ps
