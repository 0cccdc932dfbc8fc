// The bank's credit-card terminal on its cash-register link: the 147-byte sale request with its
// check byte, and the terminal's texts assembled from the port's reads in any grouping: the
// acknowledgement pair, a result frame (STX, 144 characters, ETX, check byte), or other text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ps {

// XOR of all bytes; 0 for none.
uint8_t CalLRC(std::string_view bytes);
// The sale request for a whole-dollar amount (at most 10 digits) and a 10-character reference.
std::string CreditCardRequest(int64_t amount, std::string_view reference);

inline constexpr size_t kCreditCardFrameBytes = 147;

struct CreditCardText {
    enum class Kind { Ack, Result, Other };
    Kind kind = Kind::Other;
    std::string bytes;
    bool checkOk = false;  // a result whose check byte matches

    // Of a result: the approved amount (characters 35-44) and the reply reference (12-27).
    int64_t amount() const;
    std::string reference() const;
};

class CreditCardFrames {
  public:
    std::vector<CreditCardText> feed(std::string_view bytes);
    size_t held() const { return held_.size(); }
    // What is held of an unfinished text, given up (the terminal stopped in the middle).
    CreditCardText dropHeld();

  private:
    std::string held_;
};

}  // namespace ps
