// A simulated serial code reader (tickets and cards with a printed or stored code): it sends the
// code as text with CR LF, in pieces of any size as a real line delivers them.
#pragma once

#include <algorithm>
#include <string>

#include "sim/device_line.h"

namespace ps::sim {

class CodeReader {
  public:
    explicit CodeReader(DeviceLine& line) : line_(line) {}

    // The code in pieces of pieceBytes (0: one piece), gapMs apart, starting after delayMs.
    void read(const std::string& code, size_t pieceBytes = 0, int64_t gapMs = 0,
              int64_t delayMs = 0) {
        const std::string bytes = code + "\r\n";
        if (pieceBytes == 0) pieceBytes = bytes.size();
        int64_t at = delayMs;
        for (size_t i = 0; i < bytes.size(); i += pieceBytes) {
            line_.send(bytes.substr(i, std::min(pieceBytes, bytes.size() - i)), at);
            at += gapMs;
        }
    }

  private:
    DeviceLine& line_;
};

}  // namespace ps::sim
