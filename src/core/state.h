// Program-wide state of the running station that is not a setting: flags shared between the
// subsystems and the variables the start-up leaves for the rest of the run.
#pragma once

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

    // Payment and cash state shared between the subsystems.
    bool Lock = false;              // keypad lock: digits and Enter are ignored
    bool gQuerySent = false;        // a fee query awaits its reply
    bool gPaySession = false;       // a cash payment is open
    std::string gPayCode;           // pay code of the open transaction
    DateTime gLogInDate;            // entry time worked out from the parking minutes
    std::string gLogInTime;         // entry time as the server sent it
    int16_t gCoinTimeLeft = 0;      // seconds left in the payment countdown
    int16_t gCoinHoldOff = 0;       // seconds the keypad's cash-finish actions wait
    bool gCoinProcessing = false;   // a coin credit is under way; the completion waits a tick
    int16_t gCheckCoinHDCount = 0;  // seconds left in the hardware test
    int16_t gChange100 = 0;         // change plan: hundreds, tens and fives for the hoppers
    int16_t gChange10 = 0;
    int16_t gChange5 = 0;
    bool gChangeDue = false;      // a hopper payout is pending
    int16_t gCF7000Change = 0;    // change handed to the coin changer's payout
    std::string gNRICoinState;    // "Start_Coin", "Stop_Coin", "Payout_Coin" or empty
    std::string gPayCoinReS;      // last byte from the 10-dollar hopper, two hex digits
    std::string gPayCoin5ReS;     // last byte from the 5-dollar hopper
    bool gStopIPassPoll = false;  // the iPass poll pauses until the next payment
    bool gCardPaid = false;
    bool gCardPayStarted = false;
    bool gIPassDeductOK = false;
    int32_t gCardPayMoney = 0;     // amount paid by stored-value card
    int16_t gCardPayType = 0;      // card chosen on the touch screen: 0 iPass, 1 EasyCard
    bool gCardReaderBusy = false;  // a code from the serial code reader is being handled
    // EasyCard values the start-up leaves for the card requests.
    int16_t gEMLocation1 = 0;
    int16_t gEMLocation2 = 0;
    std::string gEMSerial;
    std::string gACL_L;  // sign-on quota values of the EasyCard reader
    std::string gACB_L;

    bool mDebugMode = false;
    std::string mFlashShortPath;  // the Flash folder with a trailing separator, or empty
};

}  // namespace ps
