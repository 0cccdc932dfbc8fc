// Tells whether anything was added to a folder since it was last armed, so a folder that was
// found empty need not be listed again until something arrives. Without the kernel's file
// notification (none left, a folder it cannot watch) every question answers yes.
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
    bool watching() const { return fd_ >= 0; }

  private:
    void arm(const std::filesystem::path& folder, uint32_t events);
    void close();
    int fd_ = -1;
};

}  // namespace ps
