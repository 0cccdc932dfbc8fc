// The two Enter branches that end something: the cash finish, which closes the cash intake and
// reports the cash payment, and the submit of the operator's space-adjust mode. The fixed parts
// (the mode's title, the acceptance-off command and which acceptor family is told) are here;
// the branches themselves are CustomerInterface::CashFinish and SpaceAdjustSubmit.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace ps {

inline constexpr std::string_view kSpaceAdjustTitle = "車位調整模式";
inline constexpr std::string_view kAcceptanceOffCommand =
    "\x02"
    "92"
    "\x03";

// The acceptance senders of cash handling, in the order the cash finish tells them.
enum class AcceptanceSender : uint8_t { SendCom, SendCom2, SendCom3 };

struct FittedAcceptors {
    int16_t coinCom = 0;  // coin acceptor 1
    int16_t coinCom2 = 0;
    int16_t coinCom3 = 0;
    int16_t coinCom4 = 0;  // token acceptor
    uint8_t openPaperCoin = 0;
    bool changerOpen = false;  // MSComm17
    uint8_t enNRI = 0;
};

// Who is told to stop accepting; SendCom can come twice (acceptor 1 and the changer or the
// coin validator share it).
std::vector<AcceptanceSender> AcceptanceOffSenders(const FittedAcceptors& fitted);

}  // namespace ps
