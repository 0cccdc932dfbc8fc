// Program-wide state of the running station that is not a setting: flags shared between the
// subsystems and the variables the start-up leaves for the rest of the run.
#pragma once

#include <string>

#include "platform/clock.h"

namespace ps {

struct State {
    std::string gIniPath;
    DateTime gPayVideoCleanDate;  // last daily purge of payment recordings
    float gEMDisCount = 0.0f;     // discount factor of EasyCard payments

    bool gCF7000Refill = false;
    bool gPaperLow = false;
    bool gPayCoin5Pause = false;
    bool gPayCoinPause = false;

    bool gQuitProgram = false;
    bool gInSettings = false;
    bool gIsPaying = false;

    // The payment under way: its pay code (set by the fee reply) and whether a cash payment is
    // open (the payment reports end it).
    std::string gPayCode;
    bool gPaySession = false;
    // The credit-card terminal's last approval: the amount and its 16-character reference.
    int gCCPayMoney = 0;
    std::string gCCReply;
    // Ticket devices: the intake module's handle (0 = not open) and whether a ticket card of this
    // payment is held in the intake module or in the ticket slot.
    int gD3000Handle = 0;
    bool gD3000Busy = false;
    bool gM1Busy = false;

    bool mDebugMode = false;
    std::string mFlashShortPath;  // the Flash folder with a trailing separator, or empty
};

}  // namespace ps
