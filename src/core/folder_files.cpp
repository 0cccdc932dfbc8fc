/*
 * Answers file stamps for files directly in one folder from a map that is kept until a FolderWatch
 * armed for any change reports one, and then cleared. Other paths, and every path once the watch
 * cannot be had, go to StampOfFile each time.
 */
#include "core/folder_files.h"

namespace ps {

FolderFiles::FolderFiles(std::filesystem::path folder)
    : folder_(std::move(folder)), prefix_(folder_.string()) {
    if (!prefix_.ends_with('/')) prefix_ += '/';
}

std::optional<FileStamp> FolderFiles::stamp(const std::filesystem::path& file) {
    constexpr size_t kMaxKnown = 64;
    const std::string& path = file.native();
    // With prefix "/f/", "/f/a.png" is in the folder, while "/f/" itself and "/f/sub/x" are not.
    const bool inFolder = path.size() > prefix_.size() && path.starts_with(prefix_) &&
                          path.find('/', prefix_.size()) == std::string::npos;
    if (!inFolder || unavailable_) return StampOfFile(file);
    // The watch is in place before a file is looked at, so no change after the look is missed.
    if (!armed_ || watch_.changed()) {
        known_.clear();
        watch_.armForAnyChange(folder_);
        armed_ = true;
        if (!watch_.watching()) {
            unavailable_ = true;
            return StampOfFile(file);
        }
    }
    const std::string name = path.substr(prefix_.size());
    if (auto it = known_.find(name); it != known_.end()) return it->second;
    if (known_.size() >= kMaxKnown) known_.clear();
    return known_[name] = StampOfFile(file);
}

}  // namespace ps
