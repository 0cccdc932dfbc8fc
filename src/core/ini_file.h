// Client.ini access: ReadIni, WriteIni and GetIniValue over a Windows-style INI file in Big5 with
// CR LF. Section and key names match without regard to case; values come back trimmed and cut to
// what a 1024-byte buffer holds.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace ps {

// An INI file's lines held in memory: the same reading and writing as IniFile, on text that is
// written to disk in one piece afterwards.
class IniText {
  public:
    IniText() = default;
    explicit IniText(std::vector<std::string> lines) : lines_(std::move(lines)) {}

    std::string ReadIni(std::string_view section, std::string_view key) const;
    void WriteIni(std::string_view section, std::string_view key, std::string_view value);
    std::string GetIniValue(std::string_view section, std::string_view key,
                            std::string_view defaultValue);
    // The whole file, every line closed by CR LF.
    std::string text() const;
    const std::vector<std::string>& lines() const { return lines_; }

  private:
    std::vector<std::string> lines_;
};

class IniFile {
  public:
    explicit IniFile(std::filesystem::path path = {}) : path_(std::move(path)) {}
    void setPath(std::filesystem::path p) { path_ = std::move(p); }
    const std::filesystem::path& path() const { return path_; }

    // The stored value, or "ERROR" when the file, the section or the key is missing.
    std::string ReadIni(std::string_view section, std::string_view key) const;
    // Writes key=value into the section, adding the key or section at its end. False on failure;
    // the station's callers carry on either way.
    bool WriteIni(std::string_view section, std::string_view key, std::string_view value);
    // ReadIni, writing and returning the default when the value is exactly "ERROR".
    std::string GetIniValue(std::string_view section, std::string_view key,
                            std::string_view defaultValue);

  private:
    std::filesystem::path path_;
};

}  // namespace ps
