// A simulated counting hopper: switched on with 02 "91" 03 and off with 02 "92" 03, it reports the
// coins it counted while on as a short text whose third character is the count.
#pragma once

#include <string>

#include "platform/sim/sim_serial.h"

namespace ps::sim {

class CountingHopper {
  public:
    explicit CountingHopper(SimSerialDevice& line);

    bool on() const { return on_; }
    // Coins pass the counter; reported only while it is on. Returns the coins reported.
    int count(int coins, int delayMs = 50);

  private:
    SimSerialDevice& line_;
    bool on_ = false;
    std::string heard_;
};

}  // namespace ps::sim
