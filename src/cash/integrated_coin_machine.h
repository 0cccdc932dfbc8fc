// The integrated coin machine on MSComm14 with its power line on the RTS output of MSComm15.
// Its reports and payout come with the machine's work; until then the payout does nothing.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/serial_port.h"

namespace ps {

class Station;

// The machine's start and status query.
inline constexpr std::array<uint8_t, 4> kNewCoinStartCmd = {0xAA, 0xBF, 0xBF, 0xBF};

class IntegratedCoinMachine {
  public:
    explicit IntegratedCoinMachine(Station& station);
    ~IntegratedCoinMachine();

    SerialPort& port() { return *port_; }        // MSComm14
    SerialPort& powerPort() { return *power_; }  // MSComm15
    // Writes mNewCoinCmd to the machine.
    void WriteCommand();

    // Filled by the integrated coin machine's work.
    void PayChangeByNewCoin(int16_t amount);

    std::array<uint8_t, 4> mNewCoinCmd{};

  private:
    Station& station_;
    std::unique_ptr<SerialPort> port_, power_;
};

}  // namespace ps
