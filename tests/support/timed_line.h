// A simulator's line on the simulated platform that also keeps the virtual time of every write
// of the station, so a story can check how far apart the station's commands went out.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "sim/device_line.h"

namespace ps::test {

class TimedLine : public sim::DeviceLine {
  public:
    explicit TimedLine(SimSerialDevice& device) : inner_(device), loop_(device.loop()) {}
    void send(std::string bytes, int64_t delayMs = 0) override {
        inner_.send(std::move(bytes), delayMs);
    }
    void onWrite(std::function<void(const std::string&)> fn) override {
        inner_.onWrite([this, fn](const std::string& bytes) {
            heard.emplace_back(loop_.monotonicMs(), bytes);
            fn(bytes);
        });
    }
    void after(int64_t ms, std::function<void()> fn) override { inner_.after(ms, std::move(fn)); }
    int64_t nowMs() const override { return inner_.nowMs(); }

    std::vector<std::pair<int64_t, std::string>> heard;  // (virtual ms, bytes) of each write

  private:
    sim::SimDeviceLine inner_;
    SimEventLoop& loop_;
};

}  // namespace ps::test
