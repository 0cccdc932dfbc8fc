// Tells whether anything was added to a folder since it was last armed, so a folder that was
// found empty need not be listed again until something arrives. Without the kernel's file
// notification (none left, a folder it cannot watch) every question answers yes.
//
// A watch keeps its kernel notification instance from one arming to the next, and when it ends
// the instance goes to the next watch of the process: closing one waits for the kernel, several
// milliseconds each, and a station re-arms at every start and every change of its folders.
#pragma once

#include <cstdint>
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
    // The same for any change of a file in it: made, removed, moved in or out, written and
    // closed, or given other attributes.
    void armForAnyChange(const std::filesystem::path& folder);
    // True when something may have come since arm (or the watch is not working).
    bool changed();
    bool watching() const { return fd_ >= 0 && wd_ >= 0; }

  private:
    void arm(const std::filesystem::path& folder, uint32_t events);
    // Reads what the kernel queued; false when the instance failed and was let go.
    bool readEvents(bool keep);
    void letGo();
    int fd_ = -1;           // the kernel instance, kept from arming to arming
    int wd_ = -1;           // the folder's watch in it; -1 when none (never armed, or dropped)
    bool changed_ = false;  // something came since arm
};

// How many kernel notification instances the watches of this process have made and closed so
// far: a close may wait for the kernel, so a station's start should cost none.
struct FolderWatchInstances {
    uint64_t made = 0;
    uint64_t closed = 0;
};
FolderWatchInstances FolderWatchInstanceCounts();

}  // namespace ps
