// Client.ini access: ReadIni, WriteIni and GetIniValue over a Windows-style INI file in Big5 with
// CR LF. Section and key names match without regard to case; values come back trimmed and cut to
// what a 1024-byte buffer holds.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/regular_file.h"

namespace ps {

class ProgramFolder;

// An INI file's lines held in memory: the same reading and writing as IniFile, on text that is
// written to disk in one piece afterwards. The file is decoded once; each key is then found
// without reading the lines again.
class IniText {
  public:
    IniText() = default;
    explicit IniText(std::vector<std::string> lines);
    // The file's bytes as read: the lines no write touches go back to disk exactly as they came
    // (comments, other sections, their line ends and bytes that are not Big5).
    static IniText FromBytes(std::string_view big5);

    std::string ReadIni(std::string_view section, std::string_view key) const;
    // Whether the section has the key at all (whatever its value).
    bool Has(std::string_view section, std::string_view key) const;
    void WriteIni(std::string_view section, std::string_view key, std::string_view value);
    std::string GetIniValue(std::string_view section, std::string_view key,
                            std::string_view defaultValue);
    // Keys the file lacks, written where WriteIni would put each in turn, all in one pass over the
    // lines.
    struct Entry {
        std::string_view section;
        std::string_view key;
        std::string_view value;
    };
    void AddMissing(const std::vector<Entry>& entries);
    // Finds every key once, for a reader of many keys.
    void Index() const;
    // The 1-based numbers of the lines that are no INI line: neither blank, a comment, a section
    // nor key=value, or holding control bytes (a file cut in mid-line, binary junk).
    std::vector<size_t> UnreadableLines() const;
    // The whole file, every line closed by CR LF.
    std::string text() const;
    // The whole file in Big5 for the disk: untouched lines byte for byte, the rest closed by CR LF.
    std::string bytes() const;
    const std::vector<std::string>& lines() const { return lines_; }

  private:
    std::vector<std::string> lines_;
    // Per line, the bytes it was read from with its line end; none for a line written since.
    std::vector<std::optional<std::string>> raw_;
    // The first value of each section and key (both lower case, joined by a NUL), as trimmed.
    mutable std::unordered_map<std::string, std::string> first_;
    mutable bool indexed_ = false;
};

class IniFile {
  public:
    // The most of a site's settings file that is read (Client.ini holds a few kilobytes): one
    // larger is no settings file, and is read as one that cannot be read.
    static constexpr size_t kLimit = 1u << 20;

    explicit IniFile(std::filesystem::path path = {}) : path_(std::move(path)) {}
    // in: the program folder the file is in, told of a link a write moves aside.
    void setPath(std::filesystem::path p, const ProgramFolder* in = nullptr) {
        path_ = std::move(p);
        in_ = in;
    }
    const std::filesystem::path& path() const { return path_; }
    const ProgramFolder* programFolder() const { return in_; }

    // What the file holds, read as a site's file (core/regular_file.h: ReadSitesFile) with
    // kLimit: a fifo, a device or a folder in its place, or another user's link, is never read.
    ReadRegular read() const;
    // The stored value, or "ERROR" when the file, the section or the key is missing.
    std::string ReadIni(std::string_view section, std::string_view key) const;
    // Writes key=value into the section, adding the key or section at its end. False on failure;
    // the station's callers carry on either way. A file that is there and cannot be read, or
    // that the station may not write, is left as it is.
    bool WriteIni(std::string_view section, std::string_view key, std::string_view value);
    // ReadIni, writing and returning the default when the value is exactly "ERROR".
    std::string GetIniValue(std::string_view section, std::string_view key,
                            std::string_view defaultValue);

  private:
    std::filesystem::path path_;
    const ProgramFolder* in_ = nullptr;
};

}  // namespace ps
