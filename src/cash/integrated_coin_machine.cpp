#include "cash/integrated_coin_machine.h"

#include "station/station.h"

namespace ps {

IntegratedCoinMachine::IntegratedCoinMachine(Station& station)
    : station_(station),
      port_(station.platform().createSerialPort()),
      power_(station.platform().createSerialPort()) {}

IntegratedCoinMachine::~IntegratedCoinMachine() = default;

void IntegratedCoinMachine::WriteCommand() {
    port_->write(std::string(mNewCoinCmd.begin(), mNewCoinCmd.end()));
}

void IntegratedCoinMachine::PayChangeByNewCoin(int16_t) {}

}  // namespace ps
