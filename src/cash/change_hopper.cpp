/*
 * Drives one change hopper over its own serial port: each received byte is kept in replies_ and
 * copied to the shared lastReply text. checkReady and payOut each clear earlier replies, write
 * their order, then check replies_ every 0.1 s for the expected byte. A payout that times out can
 * be marked with awaitLateConfirmation, and a later 3E then writes it down once.
 */
#include "cash/change_hopper.h"

#include <algorithm>
#include <utility>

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
        // Only the newest byte is kept here, so a read of 02 then 3E leaves "3E".
        lastReply_ = BytesToHex(std::string(1, c));
        if (static_cast<uint8_t>(c) == kHopperPaid && !unconfirmed_.empty()) lateConfirmation();
    }
}

void ChangeHopper::lateConfirmation() {
    // The order written down as uncertain went out whole: the operator's count need not settle it.
    const std::string what = " late confirmation: the payout written down as uncertain went out: " +
                             std::exchange(unconfirmed_, {});
    station_.AddList3Debug(" -10 " + name_ + what);
    station_.WriteDown(-10, name_ + "_OnComm", what);
}

void ChangeHopper::startExchange() {
    replies_.clear();
    lastReply_.clear();
    unconfirmed_.clear();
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

ChangeHopper::Payout ChangeHopper::payOut(int coins) {
    if (coins < 1 || coins > kHopperMaxCoins) {
        station_.AddList3Debug(" -3 " + name_ + " no payout for " + std::to_string(coins) +
                               " coins");
        return Payout::NotOrdered;
    }
    startExchange();
    write(kHopperStartCmd);
    station_.Delay(0.1);
    // Counts 1 to 9 map to indexes 0 to 8, so three coins send kHopperCountBytes[2], which is
    // 0x42.
    write(kHopperCountBytes[coins - 1]);
    station_.Delay(0.1);
    write(kHopperGoCmd);
    station_.Delay(0.1);
    return waitFor(kHopperPaid, 50) ? Payout::Paid : Payout::Unconfirmed;
}

}  // namespace ps
