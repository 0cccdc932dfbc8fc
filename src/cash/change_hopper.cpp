#include "cash/change_hopper.h"

#include <algorithm>

#include "core/conversions.h"
#include "station/station.h"

namespace ps {

ChangeHopper::ChangeHopper(Station& station, std::string name, std::string& lastReply)
    : station_(station),
      name_(std::move(name)),
      lastReply_(lastReply),
      port_(station.platform().createSerialPort()) {
    port_->onReceive(station_.guarded(name_ + "_OnComm", [this] { received(); }));
}

ChangeHopper::~ChangeHopper() = default;

void ChangeHopper::received() {
    for (char c : port_->readAll()) {
        replies_.push_back(static_cast<uint8_t>(c));
        lastReply_ = BytesToHex(std::string(1, c));
    }
}

void ChangeHopper::startExchange() {
    replies_.clear();
    lastReply_.clear();
}

void ChangeHopper::write(uint8_t byte) {
    port_->write(std::string(1, static_cast<char>(byte)));
}

bool ChangeHopper::waitFor(uint8_t reply, int polls) {
    for (int i = 0; i < polls; ++i) {
        station_.Delay(0.1);
        if (std::find(replies_.begin(), replies_.end(), reply) != replies_.end()) return true;
    }
    return false;
}

bool ChangeHopper::checkReady(int polls) {
    startExchange();
    write(kHopperStatusCmd);
    return waitFor(kHopperReady, polls);
}

bool ChangeHopper::payOut(int coins) {
    if (coins < 1 || coins > kHopperMaxCoins) {
        station_.AddList3Debug(" -3 " + name_ + " no payout for " + std::to_string(coins) +
                               " coins");
        return false;
    }
    startExchange();
    write(kHopperStartCmd);
    station_.Delay(0.1);
    write(kHopperCountBytes[coins - 1]);
    station_.Delay(0.1);
    write(kHopperGoCmd);
    station_.Delay(0.1);
    return waitFor(kHopperPaid, 50);
}

}  // namespace ps
