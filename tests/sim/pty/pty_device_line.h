// A device simulator's line on a pseudo-terminal, for the demo: the simulator reads and writes
// the master side and the station opens the slave path as its serial port. Delays run on Qt's
// event loop.
#pragma once

#include <QObject>
#include <functional>
#include <memory>
#include <string>

#include "sim/device_line.h"

class QSocketNotifier;

namespace ps::sim {

class PtyDeviceLine : public DeviceLine {
  public:
    // Opens a pseudo-terminal in raw mode; ok() says whether it worked.
    PtyDeviceLine();
    ~PtyDeviceLine() override;
    PtyDeviceLine(const PtyDeviceLine&) = delete;
    PtyDeviceLine& operator=(const PtyDeviceLine&) = delete;

    bool ok() const { return master_ >= 0; }
    // The path the station opens, such as /dev/pts/5.
    const std::string& slavePath() const { return slavePath_; }

    void send(std::string bytes, int64_t delayMs = 0) override;
    void onWrite(std::function<void(const std::string&)> fn) override { onWrite_ = std::move(fn); }
    void after(int64_t ms, std::function<void()> fn) override;
    int64_t nowMs() const override;

  private:
    void readable();
    void writeNow(const std::string& bytes);

    int master_ = -1;
    // Kept open so that the master does not read an error while the station has the port closed.
    int slave_ = -1;
    std::string slavePath_;
    std::unique_ptr<QSocketNotifier> notifier_;
    std::function<void(const std::string&)> onWrite_;
    QObject context_;  // ends pending delays with the line
};

}  // namespace ps::sim
