// Which group operations switch every fitted cash acceptor on or off, and in which order: the one
// rule that every "all off" and "all on" of the station walks.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

namespace ps {

// Whether an acceptance command carries a pair: "91" switches an acceptor on, "92" off.
inline bool CommandHas(std::string_view command, std::string_view pair) {
    return command.find(pair) != std::string_view::npos;
}

// The acceptance senders of cash handling, each serving its fixed group of devices.
enum class AcceptanceSender : uint8_t { SendCom, SendCom2, SendCom3 };

// What the settings fit, and whether the changer's line is open.
struct FittedAcceptors {
    int16_t coinCom = 0;  // coin acceptor 1
    int16_t coinCom2 = 0;
    int16_t coinCom3 = 0;
    int16_t coinCom4 = 0;  // token acceptor
    uint8_t openPaperCoin = 0;
    bool changerOpen = false;  // MSComm17
    uint8_t enNRI = 0;
};

// AllOff: acceptor 1, the 50- and 1-dollar and token acceptors, the note validator, then the
// changer or NRI validator. AllOffNotesLast: the same groups off, the changer or NRI validator
// before the note validator, as the fixed-discount key switches them off. AllOn: the groups of
// AllOffNotesLast switched on. CoinsOn: AllOn without the note validator, which the fee reply
// switches on only once a change device has answered. SendCom can come twice: acceptor 1 and the
// changer or NRI validator share it.
enum class AcceptanceWalk : uint8_t { AllOff, AllOffNotesLast, AllOn, CoinsOn };

// Walks the groups of a walk in order; fitted is asked again before each group, since a sender
// may wait (the note validator's two bytes) while a line opens or closes.
void WalkAcceptorGroups(AcceptanceWalk walk, const std::function<FittedAcceptors()>& fitted,
                        const std::function<void(AcceptanceSender)>& send);
// The senders a walk calls for what is fitted.
std::vector<AcceptanceSender> AcceptanceSenders(const FittedAcceptors& fitted, AcceptanceWalk walk);

}  // namespace ps
