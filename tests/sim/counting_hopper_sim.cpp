/*
 * Simulates a coin hopper that reads ETX-terminated commands from the station and, only while
 * switched on, reports counted coins as "CH", one digit and a carriage return; count() depends on
 * on_, which only the station's commands change.
 */
#include "sim/counting_hopper_sim.h"

namespace ps::sim {

CountingHopper::CountingHopper(SimSerialDevice& line) : CountingHopper(*new SimDeviceLine(line)) {
    ownLine_.reset(&line_);
}

CountingHopper::CountingHopper(DeviceLine& line) : line_(line) {
    line_.onWrite([this](const std::string& bytes) {
        heard_ += bytes;
        // Each ETX ends one command; a tail without ETX stays in heard_ until a later write
        // completes it.
        for (size_t etx; (etx = heard_.find('\x03')) != std::string::npos;) {
            const std::string command = heard_.substr(0, etx);
            heard_.erase(0, etx + 1);
            if (onCommand_) onCommand_(command + '\x03');
            if (command.find("91") != std::string::npos) on_ = true;
            if (command.find("92") != std::string::npos) on_ = false;
        }
    });
}

int CountingHopper::count(int coins, int delayMs) {
    // The report holds a single digit, so 0 or 10 and more coins report nothing and return 0.
    if (!on_ || coins <= 0 || coins > 9) return 0;
    line_.send("CH" + std::to_string(coins) + "\r", delayMs);
    return coins;
}

}  // namespace ps::sim
