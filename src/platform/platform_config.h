// Platform.ini in the program folder: what Linux needs in place of Windows' fixed places.
// [Ports] maps COM numbers to device paths (COM3=/dev/ttyUSB0); [Paths] names the folders that
// the station would otherwise find on fixed drives (PayVideo=/var/paystation/video); [Libraries]
// names the shared library that stands for each outside library (Ez2000=/opt/ez2000/libez.so);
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
    // Reads <home>/Platform.ini when it exists; a missing file means every default.
    static PlatformConfig load(const std::filesystem::path& home);

    // COMn maps to /dev/ttyS<n-1> unless [Ports] says otherwise.
    std::string devicePathForPort(int n) const;
    // A named folder from [Paths], or <home>/<defaultBelowHome>.
    std::filesystem::path folder(const std::string& name,
                                 const std::string& defaultBelowHome) const;

    // Where payment recordings go (a fixed drive's PayVideo\Video on the old kiosks).
    std::filesystem::path recordingFolder() const {
        return folder("PayVideo", "PayVideo") / "Video";
    }

    // The shared library named for an outside library (key matched without regard to case), or
    // empty when none is named. A relative path is taken below the program folder.
    std::string library(const std::string& name) const;
    // Printer device names mapped in [Printers], in file order, each with its queue or
    // "pdf:FOLDER".
    const std::vector<std::pair<std::string, std::string>>& printers() const { return printers_; }

    const std::filesystem::path& home() const { return home_; }
    void setPort(int n, std::string path) { ports_[n] = std::move(path); }
    void setPath(const std::string& name, std::string path) { paths_[name] = std::move(path); }
    void setLibrary(const std::string& name, std::string path);
    void addPrinter(std::string name, std::string target) {
        printers_.emplace_back(std::move(name), std::move(target));
    }

  private:
    std::filesystem::path home_;
    std::map<int, std::string> ports_;
    std::map<std::string, std::string> paths_;
    std::map<std::string, std::string> libraries_;
    std::vector<std::pair<std::string, std::string>> printers_;
};

}  // namespace ps
