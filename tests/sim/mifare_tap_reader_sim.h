// A simulated Mifare tap reader: a card held to it sends the card's id as hex text with CR LF.
// Readers of the "01060000" kind put a marker in front of the id.
#pragma once

#include <string>

#include "sim/device_line.h"

namespace ps::sim {

class MifareTapReader {
  public:
    explicit MifareTapReader(DeviceLine& line) : line_(line) {}

    void tap(const std::string& cardId, int64_t delayMs = 0) {
        line_.send(cardId + "\r\n", delayMs);
    }

  private:
    DeviceLine& line_;
};

}  // namespace ps::sim
