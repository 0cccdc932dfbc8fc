// The three serial coin acceptors: one text report per coin event, whose third character is the
// number of coins; the acceptor's coin value makes it an amount. How each acceptor runs the
// credit sequence is a row of this table.
#pragma once

#include <string>
#include <string_view>

namespace ps {

struct CoinAcceptorKind {
    std::string_view port;     // "MSComm1"
    int coinValue;             // dollars per coin
    bool testCheckLast;        // the hardware-test check comes after the gate, lock and zero steps
                               // and shows the money in Label1
    bool marksCoinProcessing;  // the completion waits a tick while this acceptor credits
    bool writesTouchPrompt;    // writes the card prompt on the touch screen
    bool repeatRule;           // a second coin in the same second is not reported to the server
    bool setsHoldOff;          // holds the keypad's cash-finish actions for 3 s
    bool closesDirectly;       // closes the payment itself before the completion runs
    // The devices that run the same sequence with a few differences of their own.
    bool cancelsCardPayment = false;  // a coin ends a card payment the driver had started
    bool reopensWhileDue = false;     // money still due: "91" once more through SendCom3
    std::string_view handler = {};    // the handler named in the logs, else port + "_OnComm"
    // What one count of a report is, in the words of the logs ("coin", "token"), and whether it
    // is money (coinValue dollars each) or only a count (an hours-mode token).
    std::string_view counted = "coin";
    bool countIsMoney = true;
};

// The handler a device's coin lines are logged under.
inline std::string CoinHandlerName(const CoinAcceptorKind& kind) {
    return kind.handler.empty() ? std::string(kind.port) + "_OnComm" : std::string(kind.handler);
}

inline constexpr CoinAcceptorKind kCoinAcceptors[] = {
    {"MSComm1", 10, true, true, true, false, true, false},
    {"MSComm5", 50, false, false, false, true, false, true},
    {"MSComm9", 1, false, false, false, false, false, true},
};

}  // namespace ps
