// A simulated counting hopper: switched on with 02 "91" 03 and off with 02 "92" 03, it reports the
// coins it counted while on as a short text whose third character is the count.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "sim/device_line.h"

namespace ps::sim {

class CountingHopper {
  public:
    // On a line of the simulated platform.
    explicit CountingHopper(SimSerialDevice& line);
    // On any line, such as a pseudo-terminal.
    explicit CountingHopper(DeviceLine& line);

    bool on() const { return on_; }
    // Coins pass the counter; reported only while it is on. Returns the coins reported.
    int count(int coins, int delayMs = 50);
    // Called with every command the station sends (the bytes up to and with the ETX).
    void onCommand(std::function<void(const std::string&)> fn) { onCommand_ = std::move(fn); }

  private:
    std::unique_ptr<DeviceLine> ownLine_;
    DeviceLine& line_;
    bool on_ = false;
    std::string heard_;
    std::function<void(const std::string&)> onCommand_;
};

}  // namespace ps::sim
