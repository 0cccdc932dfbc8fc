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

    // The customer interface's input state, shared with the server link, cash and card handlers.
    bool Lock = false;             // keypad input lock: digits, clear and backspace edit nothing
    bool gEnterLock = false;       // Enter debounce, released by Timer10
    bool gEnterLock2 = false;      // second Enter debounce, released by Timer8
    bool gQuerySent = false;       // a fee query is outstanding: the next reset tick only clears it
    bool gPaySession = false;      // a cash payment is open
    bool gAskReceipt = false;      // the receipt offer is open: the minus key is the receipt key
    bool gCardPaid = false;        // a card payment settled the amount
    bool gCardReaderBusy = false;  // a code from the serial code reader is being handled
    int16_t gCoinHoldOff = 0;      // seconds since the last cash credit, counted down from 3
    int16_t gCheckCoinHDCount = 0;  // seconds left in the hardware test
    std::string gPayCode;           // code of the transaction being queried or paid
    std::string mLastInput;         // trimmed code of the last fee query
    std::string gVoiceAlias;        // media device name of the sound opened last
    // Artwork loaded at start-up (picture file paths, empty = none): backgrounds Left_OBO, OBO_R,
    // Left_900, Money_R; the touch screen's code-entry picture in each layout.
    std::array<std::string, 4> gBGPic{};
    std::string gTouchPicOBO;
    std::string gTouchPicNOR;

    bool mDebugMode = false;
    std::string mFlashShortPath;  // the Flash folder with a trailing separator, or empty
};

}  // namespace ps
