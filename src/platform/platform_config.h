// Platform.ini in the program folder: what Linux needs in place of Windows' fixed places.
// [Ports] maps COM numbers to device paths (COM3=/dev/ttyUSB0); [Paths] names the folders that
// the station would otherwise find on fixed drives (PayVideo=/var/paystation/video); [Libraries]
// names the outside libraries and programs that stand in for the vendors' (IPassAuthTool=...);
// [Printers] maps a printer's device name to a print queue or to pdf:FOLDER.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace ps {

class PlatformConfig {
  public:
    // Reads <home>/Platform.ini when it exists; a missing file means every default, and so does
    // one that cannot be read (problem() says why).
    static PlatformConfig load(const std::filesystem::path& home);
    // Why Platform.ini was there and not read (a fifo, a device or a folder in its place, one too
    // large, another user's link); empty when it was read or is missing.
    const std::string& problem() const { return problem_; }

    // COMn maps to /dev/ttyS<n-1> unless [Ports] says otherwise.
    std::string devicePathForPort(int n) const;
    // A named folder from [Paths], or <home>/<defaultBelowHome>.
    std::filesystem::path folder(const std::string& name,
                                 const std::string& defaultBelowHome) const;

    // Any key of any section, names compared without regard to case; empty when missing.
    std::string value(const std::string& section, const std::string& key) const;
    // An outside library or program from [Libraries]; empty when none is named.
    std::string library(const std::string& name) const { return value("Libraries", name); }

    // Printer device names mapped in [Printers], in file order and as written, each with its
    // queue or "pdf:FOLDER".
    const std::vector<std::pair<std::string, std::string>>& printers() const { return printers_; }

    // Where payment recordings go (a fixed drive's PayVideo\Video on the old kiosks).
    std::filesystem::path recordingFolder() const {
        return folder("PayVideo", "PayVideo") / "Video";
    }

    const std::filesystem::path& home() const { return home_; }
    void setPort(int n, std::string path) { ports_[n] = std::move(path); }
    void setPath(const std::string& name, std::string path) { paths_[name] = std::move(path); }
    void setValue(const std::string& section, const std::string& key, std::string value);

  private:
    std::filesystem::path home_;
    std::map<int, std::string> ports_;
    std::map<std::string, std::string> paths_;
    // Every key as read, by lower-case section and key.
    std::map<std::string, std::map<std::string, std::string>> values_;
    std::vector<std::pair<std::string, std::string>> printers_;
    std::string problem_;
};

}  // namespace ps
