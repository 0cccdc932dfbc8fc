// Tells whether anything was added to a folder since it was last armed, so a folder that was
// found empty need not be listed again until something arrives. Without the kernel's file
// notification (none left, a folder it cannot watch) every question answers yes.
#pragma once

#include <filesystem>

namespace ps {

class FolderWatch {
  public:
    FolderWatch() = default;
    ~FolderWatch();
    FolderWatch(const FolderWatch&) = delete;
    FolderWatch& operator=(const FolderWatch&) = delete;

    // Starts watching the folder afresh for files made in it or moved into it, and for the
    // folder itself going away.
    void arm(const std::filesystem::path& folder);
    // True when something may have come since arm (or the watch is not working).
    bool changed();

  private:
    void close();
    // The events queued so far read and dropped; false when the watch stopped working.
    bool drain();
    // One notification queue for the watcher's life: making and closing a queue at each arming
    // costs the kernel more than the listing it saves.
    int fd_ = -1;
    std::filesystem::path folder_;
    bool seen_ = false;  // something came since the last arming
};

}  // namespace ps
