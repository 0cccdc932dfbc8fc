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

    bool mDebugMode = false;
    std::string mFlashShortPath;  // the Flash folder with a trailing separator, or empty
};

}  // namespace ps
