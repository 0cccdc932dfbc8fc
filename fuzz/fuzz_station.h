// What the harnesses share: the input read as a series of arrivals, and a station on the
// simulated platform whose lines and links the harnesses feed.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/sim/sim_platform.h"
#include "platform/text_codec.h"
#include "station/station.h"
#include "ui/customer_interface.h"

namespace ps::fuzz {

// The input as arrivals: a head byte gives the length of the piece after it (its low five bits
// plus one) and the pause before the next piece (its top three bits: 0 to 180 ms, or 700 ms, long
// enough for a reply's piece gap to run out).
class Arrivals {
  public:
    Arrivals(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    bool next(std::string& bytes, int& pauseMs) {
        if (at_ >= size_) return false;
        const uint8_t head = data_[at_++];
        const size_t len = std::min<size_t>((head & 0x1F) + 1u, size_ - at_);
        bytes.assign(reinterpret_cast<const char*>(data_ + at_), len);
        at_ += len;
        const int code = head >> 5;
        pauseMs = code == 7 ? 700 : code * 30;
        return true;
    }

  private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

// A folder of its own, removed again with the harness.
class FuzzFolder {
  public:
    FuzzFolder() {
        std::error_code ec;
        const auto base = std::filesystem::is_directory("/dev/shm", ec)
                              ? std::filesystem::path("/dev/shm")
                              : std::filesystem::temp_directory_path();
        std::string tmpl = (base / "paystation-fuzz-XXXXXX").string();
        if (!::mkdtemp(tmpl.data())) std::abort();
        path_ = tmpl;
    }
    ~FuzzFolder() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

inline void WriteBytes(const std::filesystem::path& file, std::string_view bytes) {
    std::ofstream(file, std::ios::binary | std::ios::trunc).write(bytes.data(),
                                                                   std::streamsize(bytes.size()));
}

struct StationSetup {
    std::string clientIni;              // [Client] lines
    std::vector<int> lines;             // COM numbers with a device behind them
    bool escPosEInvoicePrinter = false;  // the e-invoice printer spoken on its port
    std::function<void(Station&, SimPlatform&)> afterStart = {};
    // Drops what afterStart made on the platform, before the station and its platform go.
    std::function<void()> beforeStop = {};
    // The station's time after an input's last piece: enough for the longest quiet gap after
    // which the station gives up a reply's held bytes (700 ms covers every device's gap but
    // the iPass reader's and the credit-card terminal's, which drop held bytes at the next
    // arrival). Every second of it runs the station's idle timers, the bulk of a harness's time.
    int settleMs = 700;
    // The main screen's once-a-second housekeeping (clock, blink, acceptance off) runs once a
    // minute: at every second it took a fifth of a device harness's time, and the coverage it
    // adds to each input cost as much again. It still comes round every few dozen inputs.
    int housekeepingMs = 60000;
};

// A station started on its own folder. Every few thousand inputs it starts afresh on a new
// folder, so its logs do not grow without end.
class FuzzStation {
  public:
    explicit FuzzStation(StationSetup setup) : setup_(std::move(setup)) { start(); }
    ~FuzzStation() { stop(); }

    Station& station() { return *station_; }
    SimPlatform& platform() { return *platform_; }
    SimSerialDevice& line(int n) { return *platform_->serial().device(n); }
    void advance(int64_t ms) { platform_->loop().advance(ms); }
    int settleMs() const { return setup_.settleMs; }

    void beginInput() {
        if (++inputs_ % kInputsPerStart == 0) {
            stop();
            start();
        }
    }
    // A failure that got past every guard of the station is a fault of its own.
    void endInput() {
        const auto& uncaught = platform_->loop().uncaught();
        if (!uncaught.empty()) {
            std::fprintf(stderr, "failure past the station's guards: %s\n", uncaught[0].c_str());
            std::abort();
        }
    }

  private:
    static constexpr int kInputsPerStart = 20000;

    void stop() {
        if (setup_.beforeStop) setup_.beforeStop();
        station_.reset();
        platform_.reset();
        folder_.reset();
    }

    void start() {
        folder_ = std::make_unique<FuzzFolder>();
        platform_ = std::make_unique<SimPlatform>();
        for (int n : setup_.lines) platform_->serial().plug(n);
        if (setup_.escPosEInvoicePrinter) platform_->useEscPosEInvoicePrinter(true);
        const std::string ini =
            "[Server]\r\nIP=127.0.0.1\r\n[Client]\r\nMachineID=1\r\n" + setup_.clientIni;
        std::string crlf;
        for (char c : ini) {
            if (c == '\n' && (crlf.empty() || crlf.back() != '\r')) crlf += '\r';
            crlf += c;
        }
        WriteBytes(folder_->path() / "Client.ini", Utf8ToBig5(crlf).bytes);
        station_ = std::make_unique<Station>(*platform_, folder_->path());
        station_->Form_Load();
        station_->ui().Timer3().setInterval(setup_.housekeepingMs);
        platform_->loop().advance(3000);
        if (setup_.afterStart) setup_.afterStart(*station_, *platform_);
    }

    StationSetup setup_;
    std::unique_ptr<FuzzFolder> folder_;
    std::unique_ptr<SimPlatform> platform_;
    std::unique_ptr<Station> station_;
    uint64_t inputs_ = 0;
};

// A harness that feeds the input to one serial line of a station set up for its device.
inline int FeedLine(FuzzStation& fs, int com, const uint8_t* data, size_t size) {
    fs.beginInput();
    Arrivals arrivals(data, size);
    std::string bytes;
    int pause = 0;
    while (arrivals.next(bytes, pause)) {
        fs.line(com).send(bytes);
        fs.advance(pause + 1);
    }
    // Time enough for a reply's last piece to be given up.
    fs.advance(pause >= fs.settleMs() ? 1 : fs.settleMs());
    fs.endInput();
    return 0;
}

}  // namespace ps::fuzz

// The heartbeat of a station whose lines and links are fuzzed, once a minute instead of every five
// seconds: it has no server to reach, and each tick tries for a second before it gives up, so at
// the usual rate it took a fifth of a harness's time. It still comes round every few dozen inputs.
#define PS_FUZZ_DEVICE_HEARTBEAT "ConnTime=60\n"

// A harness whose input goes to one serial line of a station with the given [Client] lines.
#define PS_FUZZ_SERIAL_LINE(com, ini, ...)                                                     \
    extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {                 \
        static ps::fuzz::FuzzStation fs(                                                       \
            ps::fuzz::StationSetup{PS_FUZZ_DEVICE_HEARTBEAT ini, {com, ##__VA_ARGS__}});     \
        return ps::fuzz::FeedLine(fs, com, data, size);                                        \
    }
