// A simulated payment QR scanner: it sends the code it read followed by its line end (one CR
// unless set otherwise, as a scanner's menu sets it), as one piece or in pieces, the way a serial
// scanner delivers it.
#pragma once

#include <algorithm>
#include <string>
#include <utility>

#include "sim/device_line.h"

namespace ps::sim {

class QrScanner {
  public:
    explicit QrScanner(DeviceLine& line) : line_(line) {}

    // What the scanner sends after each code: CR, LF, CR LF or nothing.
    void setLineEnd(std::string end) { lineEnd_ = std::move(end); }

    // The code and its line end in pieces of pieceBytes (0: one piece), gapMs apart.
    void scan(const std::string& code, size_t pieceBytes = 0, int64_t gapMs = 0) {
        const std::string bytes = code + lineEnd_;
        if (pieceBytes == 0) pieceBytes = bytes.size();
        int64_t at = 0;
        for (size_t i = 0; i < bytes.size(); i += pieceBytes) {
            line_.send(bytes.substr(i, std::min(pieceBytes, bytes.size() - i)), at);
            at += gapMs;
        }
    }

  private:
    DeviceLine& line_;
    std::string lineEnd_ = "\r";
};

}  // namespace ps::sim
