// A Station on the simulated platform in a fresh temporary program folder.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "platform/sim/sim_platform.h"
#include "station/station.h"

namespace ps::test {

// A temporary folder removed again when the test ends.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

// While one lives, the temporary folders of finished runs are removed on a thread of its own
// (at most a few dozen waiting; beyond that the test removes them itself), so a long series of
// kill runs does not wait for the kernel to drop each run's files. Its end waits for the last.
class RemoveFoldersAside {
  public:
    RemoveFoldersAside();
    ~RemoveFoldersAside();
    RemoveFoldersAside(const RemoveFoldersAside&) = delete;
    RemoveFoldersAside& operator=(const RemoveFoldersAside&) = delete;

  private:
    bool started_ = false;  // an outer one already runs the thread
};

// A folder and everything below it removed; what cannot be removed is left. The kind of each
// entry comes with its listing, so a kill run's many small folders go with few system calls.
void RemoveFolder(const std::filesystem::path& folder);
// The files and folders below `from` copied into `to` (made when missing), byte for byte.
bool CopyFolder(const std::filesystem::path& from, const std::filesystem::path& to);

// Writes a file's bytes as they are (made or emptied first), with no stream around them: a kill
// run writes a site's files for each of its stations.
void WriteFileBytes(const std::filesystem::path& file, std::string_view bytes);
// Writes a file of UTF-8 text in Big5 with CR LF line ends.
void WriteBig5(const std::filesystem::path& file, const std::string& utf8Lines);
// Reads a Big5 file back as UTF-8; empty when missing.
std::string ReadBig5(const std::filesystem::path& file);

// How often a piece of text stands in a log or a console's output, none overlapping.
inline size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = 0; (at = text.find(what, at)) != std::string::npos; at += what.size()) ++n;
    return n;
}

struct SimStation {
    TempDir dir;
    SimPlatform platform;
    std::unique_ptr<Station> station;

    SimStation();
    SimEventLoop& loop() { return platform.loop(); }
    Station& operator*() { return *station; }
    Station* operator->() { return station.get(); }
};

}  // namespace ps::test
