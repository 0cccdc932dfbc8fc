// What the files directly in one folder were found to be, kept until the kernel's file
// notification tells of a change in the folder (a file made, removed, moved, written and closed,
// or given other attributes): the pages, pictures and counters the station looks at on every
// payment then cost no look-up in the file system. A file written in place and not yet closed
// is seen once it is closed. Without the notification every look goes to the file system.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <unordered_map>

#include "core/file_stamp.h"
#include "core/folder_watch.h"

namespace ps {

class FolderFiles {
  public:
    explicit FolderFiles(std::filesystem::path folder);

    // The stamp of a file, as StampOfFile gives it; kept for the files directly in the folder.
    std::optional<FileStamp> stamp(const std::filesystem::path& file);

  private:
    std::filesystem::path folder_;
    std::string prefix_;  // the folder's path and its separator
    FolderWatch watch_;
    bool armed_ = false;
    bool unavailable_ = false;  // the notification could not be had: every look is a look
    std::unordered_map<std::string, std::optional<FileStamp>> known_;
};

}  // namespace ps
