// A simulated metal keypad: each key press is one byte on the line ("0" to "9", 13 Enter, 8
// clear, 46 delete, 105 plus, 99 card panel, 27 iPass). The keypad sends as fast as it is
// pressed, so two or three presses can reach the port in one read.
#pragma once

#include <cstdint>
#include <string>

#include "sim/device_line.h"

namespace ps::sim {

class MetalKeypad {
  public:
    explicit MetalKeypad(DeviceLine& line) : line_(line) {}

    // Presses the keys one after the other, gapMs apart, each its own read.
    void press(const std::string& keys, int64_t gapMs = 0) {
        int64_t at = 0;
        for (char k : keys) {
            line_.send(std::string(1, k), at);
            at += gapMs;
        }
    }
    void press(uint8_t key) { line_.send(std::string(1, static_cast<char>(key))); }
    // Presses that reach the station in one read.
    void pressTogether(const std::string& keys) { line_.send(keys); }

  private:
    DeviceLine& line_;
};

}  // namespace ps::sim
