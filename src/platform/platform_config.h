// Platform.ini in the program folder: what Linux needs in place of Windows' fixed places.
// [Ports] maps COM numbers to device paths (COM3=/dev/ttyUSB0); [Paths] names the folders that
// the station would otherwise find on fixed drives (PayVideo=/var/paystation/video); [Libraries]
// names the outside libraries, one key per library (PaymentManager=/opt/nri/libpm.so).
#pragma once

#include <filesystem>
#include <map>
#include <string>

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

    // The outside library named by a key of [Libraries] (the key in any case), a relative path
    // taken below the program folder; empty when the key is missing or empty.
    std::filesystem::path library(const std::string& name) const;

    const std::filesystem::path& home() const { return home_; }
    void setPort(int n, std::string path) { ports_[n] = std::move(path); }
    void setPath(const std::string& name, std::string path) { paths_[name] = std::move(path); }
    void setLibrary(const std::string& name, std::string path);

  private:
    std::filesystem::path home_;
    std::map<int, std::string> ports_;
    std::map<std::string, std::string> paths_;
    std::map<std::string, std::string> libraries_;  // keys in lower case
};

}  // namespace ps
