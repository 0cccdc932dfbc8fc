// A simulated counting hopper: switched on with 02 "91" 03 and off with 02 "92" 03, it reports the
// coins it counted while on as a short text whose third character is the count.
#pragma once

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

  private:
    std::unique_ptr<DeviceLine> ownLine_;
    DeviceLine& line_;
    bool on_ = false;
    std::string heard_;
};

}  // namespace ps::sim
