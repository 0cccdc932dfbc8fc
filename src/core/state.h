// Program-wide state of the running station that is not a setting: flags shared between the
// subsystems and the variables the start-up leaves for the rest of the run.
#pragma once

#include <array>
#include <cstdint>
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

    // Shared with the server link: the keypad input lock, the code of the current transaction,
    // the held-ticket state the server's messages act on, the door alarm latch and the
    // coin-changer tube counts.
    bool Lock = false;
    std::string gPayCode;
    bool mFeeReceived = false;  // the server has answered the current ticket query
    intptr_t gD3000Handle = 0;  // card intake module, 0 when not open
    bool gD3000Busy = false;
    bool gM1Busy = false;
    bool gDoorAlarm = false;
    std::array<int16_t, 4> gCoinTube{};
    // Pictures of the touch screen's code-entry panel for the two input layouts.
    std::string gTouchPicOBO;
    std::string gTouchPicNOR;

    bool mDebugMode = false;
    std::string mFlashShortPath;  // the Flash folder with a trailing separator, or empty
};

}  // namespace ps
