// The CF7000 coin changer on MSComm17: its acceptance frames, its timers and its payouts.
// The changer's own reports, tube counts and payout frames come with the changer's work; until
// then its payouts do nothing.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/event_loop.h"
#include "platform/serial_port.h"

namespace ps {

class Station;

class Cf7000Changer {
  public:
    explicit Cf7000Changer(Station& station);
    ~Cf7000Changer();

    SerialPort& port() { return *port_; }
    // Re-sends the acceptance frame every 3 s until the changer reports that it accepts.
    Timer& Timer29() { return *timer29_; }
    // The changer's command queue and status poll, every 250 ms.
    Timer& Timer_CF7000() { return *timerCF7000_; }

    // Six bytes: 0C, the coin-enable word, the fixed word 00 0F, and the low byte of the sum of
    // bytes 2 to 5. The 5-dollar coin is enabled only with EnOneDollar = 1.
    std::string AcceptFrame() const;
    std::string StopFrame() const;

    // Filled by the coin changer's work.
    void PayChangeByCF7000(int16_t amount);
    void PayChangeByCF7000Remote(int16_t amount, const std::string& ref1, const std::string& ref2);

  private:
    Station& station_;
    std::unique_ptr<SerialPort> port_;
    std::unique_ptr<Timer> timer29_, timerCF7000_;
};

}  // namespace ps
