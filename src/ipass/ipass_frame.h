// The iPass reader's frame both ways: DLE STX, a big-endian LEN of the payload and the check
// byte, the payload, the XOR check byte of the payload, DLE ETX; no byte stuffing. Requests are
// built as hex text and framed here; replies are assembled from reads in any grouping, checked,
// and handed on as hex text read by digit positions. Also the LCD text encoding of the reader's
// 16-column display.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ps {

// The whole frame of a payload given as hex text, as bytes ready for the port.
std::string CSendStringIPass(std::string_view payloadHex);

// The LCD text of a line: Big5 codes as hex text, a double-byte character never at an odd
// byte (a blank goes before it), at most 16 bytes.
std::string ShowPRLcd(std::string_view utf8);
// The column ("01" to "09") that centres an encoded text on the 16 columns.
std::string IPassCentreColumn(std::string_view lcdHex);

// A reply as the handlers read it: upper-case hex text of the whole frame, fields by 1-based
// digit positions.
struct IPassReply {
    std::string hex;

    std::string_view digits(size_t from1, size_t count) const;
    std::string_view len() const { return digits(5, 4); }
    std::string_view code() const { return digits(9, 4); }
    std::string_view status() const { return digits(15, 4); }
};

// Frames out of the reader's byte stream. Bytes before a DLE STX, a frame whose LEN cannot be
// a reply's, a frame without its DLE ETX and a frame whose check byte does not match are each
// reported and dropped; the search goes on behind them, so a good frame that follows is kept.
class IPassFrameAssembler {
  public:
    struct Piece {
        bool good = false;
        std::string bytes;    // the frame, or what was dropped
        std::string problem;  // why it was dropped; empty for a good frame
    };

    std::vector<Piece> feed(std::string_view bytes);
    size_t held() const { return held_.size(); }
    // What is held of an unfinished frame, dropped (the reader gave up on it).
    Piece dropHeld();

  private:
    std::string held_;
};

}  // namespace ps
