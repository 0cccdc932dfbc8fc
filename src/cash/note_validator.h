// The bank-note validator on MSComm8, in the single-byte protocol or the framed one. This file
// holds the framed protocol's frames; the validator's reports come with the validator's work.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/serial_port.h"

namespace ps {

class Station;

class NoteValidator {
  public:
    explicit NoteValidator(Station& station);
    ~NoteValidator();

    SerialPort& port() { return *port_; }

    // An eight-byte frame: 02, 08, the control byte, three data bytes, 03, and the XOR of the
    // second to the sixth byte. The toggle flips first; the control byte is 10 while it is set
    // and 11 while it is clear, so the validator can tell a repeated frame from a new one.
    std::string BuildFrame(uint8_t d1, uint8_t d2, uint8_t d3);

    bool mPaperCoinSeq = false;  // the framed protocol's toggle
    int32_t mBillPending = 0;    // value of a note held in escrow

  private:
    Station& station_;
    std::unique_ptr<SerialPort> port_;
};

}  // namespace ps
