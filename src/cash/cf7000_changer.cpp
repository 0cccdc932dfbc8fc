#include "cash/cf7000_changer.h"

#include <string>

#include "station/command_tables.h"
#include "station/station.h"

namespace ps {
Cf7000Changer::Cf7000Changer(Station& station)
    : station_(station),
      port_(station.platform().createSerialPort()),
      timer29_(station.loop().createTimer("Timer29")),
      timerCF7000_(station.loop().createTimer("Timer_CF7000")) {
    timer29_->setInterval(3000);
    timerCF7000_->setInterval(250);
}

Cf7000Changer::~Cf7000Changer() = default;

// The frames are built at start-up from EnOneDollar and again by a settings save.
std::string Cf7000Changer::AcceptFrame() const {
    return Bytes(station_.tables().gCF7000AcceptFrame);
}

std::string Cf7000Changer::StopFrame() const {
    return Bytes(station_.tables().gCF7000StopFrame);
}

void Cf7000Changer::PayChangeByCF7000(int16_t) {}

void Cf7000Changer::PayChangeByCF7000Remote(int16_t, const std::string&, const std::string&) {}

}  // namespace ps
