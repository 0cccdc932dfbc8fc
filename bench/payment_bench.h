// What the payment benchmarks share: a station on line to the simulated car park, at rest between
// two payments, and the wait for the message that ends a payment.
#pragma once

#include <benchmark/benchmark.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/file_sync.h"
#include "platform/sim/sim_platform.h"
#include "server/server_link.h"
#include "sim/car_park_server.h"
#include "station/station.h"

namespace ps::bench {

// Where a benchmark's station keeps its files: on the disk a site runs from (the folder named by
// PAYSTATION_BENCH_DIR, else the folder of the benchmark program), or on tmpfs (/dev/shm).
enum class Disk { Site, Tmpfs };

inline std::filesystem::path BaseFolder(Disk disk) {
    if (disk == Disk::Tmpfs) return "/dev/shm";
    if (const char* named = std::getenv("PAYSTATION_BENCH_DIR"); named && *named) return named;
    std::error_code ec;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::current_path() : self.parent_path();
}

inline std::string FileSystemName(const std::filesystem::path& folder) {
    struct statfs fs {};
    if (::statfs(folder.c_str(), &fs) != 0) return "?";
    switch (static_cast<unsigned long>(fs.f_type)) {
        case 0xEF53:
            return "ext4";
        case 0x01021994:
            return "tmpfs";
        case 0x58465342:
            return "xfs";
        case 0x9123683E:
            return "btrfs";
        case 0x794C7630:
            return "overlayfs";
        default:
            return "other";
    }
}

// A fresh folder for one benchmark run, removed afterwards.
class BenchFolder {
  public:
    explicit BenchFolder(Disk disk) {
        std::string t = (BaseFolder(disk) / "paystation-bench-XXXXXX").string();
        if (::mkdtemp(t.data())) path_ = t;
    }
    ~BenchFolder() {
        std::error_code ec;
        if (!path_.empty()) std::filesystem::remove_all(path_, ec);
    }
    const std::filesystem::path& path() const { return path_; }
    // The file system, shown beside the figures.
    std::string label() const { return FileSystemName(path_) + " " + path_.parent_path().string(); }

  private:
    std::filesystem::path path_;
};

// Syncs per payment from the station's file layer.
class SyncCount {
  public:
    SyncCount() : start_(FileSyncCount()) {}
    double per(int payments) const {
        return payments > 0 ? static_cast<double>(FileSyncCount() - start_) / payments : 0.0;
    }

  private:
    uint64_t start_;
};

// The car park answers the station's free-space query with its counts, as it does in service;
// a station without a count would ask again at every heartbeat.
inline void AnswerSpaceQuery(sim::CarParkServer& server) {
    server.on("Space", [](const auto&) {
        return std::vector<std::string>{
            sim::CarParkServer::command("SpaceData", {"100", "30", "20"})};
    });
}

// Starts the station and brings its link to the car park up before the first payment.
inline void StartOnLine(Station& station) {
    station.Form_Load();
    station.server().ReconnectBeforeSend(station.server().Winsock1(), 0.1);
    station.screen()["frm_Touch.Picture2"].setVisible(false);
}

// Back at rest after the last payment.
inline void ClearPaymentLabels(Station& station) {
    for (const char* l : {"Lab_ID", "Lab_Pay", "Label33"}) {
        station.screen()[l].setCaption("");
        station.screen()[l].setTag("");
    }
}

// Runs virtual time until the car park has a message starting with `prefix`; false after a
// minute of virtual time from `startMs`.
inline bool AwaitMessage(SimPlatform& platform, sim::CarParkServer& server,
                         const std::string& prefix, int64_t startMs) {
    while (server.messagesStartingWith(prefix).empty()) {
        platform.loop().advance(100);
        if (platform.loop().monotonicMs() - startMs > 60000) return false;
    }
    return true;
}

}  // namespace ps::bench
