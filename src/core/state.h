// Program-wide state of the running station that is not a setting: flags shared between the
// subsystems and the variables the start-up leaves for the rest of the run.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "platform/clock.h"
#include "platform/kiosk.h"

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

    bool mDebugMode = false;
    std::string mFlashShortPath;  // the Flash folder with a trailing separator, or empty

    // Kiosk window and idle screen.
    std::string gNRICoinState;  // "Start_Coin", "Stop_Coin", "Payout_Coin", or empty at first
    bool gDoorAlarm = false;
    bool gCardReaderBusy = false;
    bool gEnterLock = false;
    bool gEnterLock2 = false;
    bool gAskReceipt = false;
    intptr_t gD3000Handle = 0;  // card intake module, 0 when not open
    // Artwork loaded at start-up (picture file paths, empty = none): backgrounds Left_OBO, OBO_R,
    // Left_900, Money_R; the touch screen's code-entry picture of the space-number layout.
    std::array<std::string, 4> gBGPic{};
    std::string gTouchPicOBO;
    // The main screen's procedure before the station's own replaced it, and the last key press
    // the keyboard hook saw.
    Kiosk::WindowProcedure gOldWndProc;
    KeyHookEvent gKeyHookStruct;
};

}  // namespace ps
