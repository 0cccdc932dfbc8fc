// The far end of a serial line as a device simulator sees it: bytes from the station arrive
// through onWrite, the device answers with send after a delay, and after() runs the device's own
// timing. The same simulator runs over an in-memory line in the tests (SimDeviceLine) and over a
// pseudo-terminal in the demo.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/sim/sim_event_loop.h"
#include "platform/sim/sim_serial.h"

namespace ps::sim {

class DeviceLine {
  public:
    virtual ~DeviceLine() = default;
    // Bytes from the device to the station, sent after delayMs as one piece.
    virtual void send(std::string bytes, int64_t delayMs = 0) = 0;
    // Bytes sent at delayMs while the station has been busy elsewhere for busyMs before (it
    // neither read nor looked at the line), so they reach it in one read. A line that cannot hold
    // the station back sends them as send does.
    virtual void sendAfterBusy(std::string bytes, int64_t delayMs, int64_t busyMs) {
        (void)busyMs;
        send(std::move(bytes), delayMs);
    }
    // Called with the bytes of every write of the station.
    virtual void onWrite(std::function<void(const std::string&)> fn) = 0;
    // Runs fn after ms of the device's time.
    virtual void after(int64_t ms, std::function<void()> fn) = 0;
    // The device's clock, in ms.
    virtual int64_t nowMs() const = 0;
};

// An in-memory line of the simulated platform, on its virtual clock.
class SimDeviceLine : public DeviceLine {
  public:
    explicit SimDeviceLine(SimSerialDevice& device) : device_(device), loop_(device.loop()) {}
    void send(std::string bytes, int64_t delayMs = 0) override {
        device_.send(std::move(bytes), delayMs);
    }
    void sendAfterBusy(std::string bytes, int64_t delayMs, int64_t busyMs) override {
        device_.sendAfterBusy(std::move(bytes), delayMs, busyMs);
    }
    void onWrite(std::function<void(const std::string&)> fn) override {
        device_.onWrite(std::move(fn));
    }
    void after(int64_t ms, std::function<void()> fn) override {
        loop_.scheduleIn(ms, std::move(fn));
    }
    int64_t nowMs() const override { return loop_.monotonicMs(); }

  private:
    SimSerialDevice& device_;
    SimEventLoop& loop_;
};

}  // namespace ps::sim
