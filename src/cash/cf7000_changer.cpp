#include "cash/cf7000_changer.h"

#include <string>

#include "core/conversions.h"
#include "core/station.h"

namespace ps {
namespace {

std::string Frame(std::string_view wordsHex) {
    // The command byte 0C is not part of the check sum.
    return HexToBytes("0C" + std::string(wordsHex)) +
           static_cast<char>(std::stoi(Schecksum(wordsHex), nullptr, 16));
}

}  // namespace

Cf7000Changer::Cf7000Changer(Station& station)
    : station_(station),
      port_(station.platform().createSerialPort()),
      timer29_(station.loop().createTimer("Timer29")),
      timerCF7000_(station.loop().createTimer("Timer_CF7000")) {
    timer29_->setInterval(3000);
    timerCF7000_->setInterval(250);
}

Cf7000Changer::~Cf7000Changer() = default;

std::string Cf7000Changer::AcceptFrame() const {
    return Frame(station_.settings().gEnOneDollar == 1 ? "000F000F" : "000E000F");
}

std::string Cf7000Changer::StopFrame() {
    return Frame("0000000F");
}

void Cf7000Changer::PayChangeByCF7000(int16_t) {}

void Cf7000Changer::PayChangeByCF7000Remote(int16_t, const std::string&, const std::string&) {}

}  // namespace ps
