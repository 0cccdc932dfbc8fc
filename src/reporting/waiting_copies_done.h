// The waiting copies in ReSendWait whose report is done with (filed in ReSend, or answered by
// the car park) that their folder would not let go (a read-only mount that still reads): without
// them remembered, every pass and every start would file such a copy again, and the car park
// would get the report once a heartbeat. The stored reports of ReSend the car park acknowledged
// that would not go are kept here too, under "ReSend/" and their name (no file name holds a
// "/"), so neither a pass nor a start after a stop or a kill sends them again.
//
// Kept in the program folder's "ReSendWaitDone", one journal record a copy (its name, size and
// checksum), the file written whole beside its name, synced and renamed into place: a kill at
// any step leaves the old file or the new one. Bounded in copies and in bytes; read as the
// station's own files are (no link followed, a regular file only, never blocking). What cannot
// be written is remembered in memory for this run and said once.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace ps {

class Folder;
class ProgramFolder;

class WaitingCopiesDone {
  public:
    static constexpr std::string_view kFileName = "ReSendWaitDone";
    // More copies than a site's folder ever holds; past it, copies are remembered in memory only.
    static constexpr size_t kMaxCopies = 1000;
    // Room for kMaxCopies records of the longest names; a bigger file is no file of the station's.
    static constexpr size_t kMaxBytes = 512 * 1024;

    WaitingCopiesDone(std::filesystem::path home, const ProgramFolder* in);

    // Told each line for the error log (what could not be read back or written), once a cause.
    void onSay(std::function<void(const std::string&)> say) { say_ = std::move(say); }

    // Read back once, the copies known to be gone from their folder dropped.
    void load(const std::function<bool(const std::string& name)>& gone);
    bool loaded() const { return loaded_; }
    bool named(const std::string& name) const { return copies_.count(name) > 0; }
    std::vector<std::string> names() const;
    // The copy under that name, with these bytes, is done with.
    bool holds(const std::string& name, std::string_view bytes) const;
    void remember(const std::string& name, std::string_view bytes);
    void forget(const std::string& name);

  private:
    struct Copy {
        uint64_t size = 0;
        uint32_t crc = 0;
        bool operator==(const Copy&) const = default;
    };
    static Copy CopyOf(std::string_view bytes);
    void read(const Folder& home);
    void save();
    void say(const std::string& line);

    std::filesystem::path home_;
    const ProgramFolder* in_ = nullptr;
    std::function<void(const std::string&)> say_;
    std::map<std::string, Copy> copies_;
    std::set<std::string> said_;
    bool loaded_ = false;
};

}  // namespace ps
