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

    // Shared with the server link: the keypad input lock, the code of the current transaction,
    // the door alarm latch and the coin-changer tube counts.
    bool Lock = false;
    std::string gPayCode;
    bool gDoorAlarm = false;
    // Coins in each tube; the NRI validator's 10-dollar count is two tubes together, which can
    // pass 32767.
    std::array<int, 4> gCoinTube{};
    std::array<bool, 4> gCoinTubeState{};  // the changer reported the tube full
    // Pictures of the touch screen's code-entry panel for the two input layouts.
    std::string gTouchPicOBO;
    std::string gTouchPicNOR;
    // The credit-card terminal's last approval: the amount and its 16-character reference.
    int gCCPayMoney = 0;
    std::string gCCReply;

    // The customer interface's input state, shared with the server link, cash and card handlers.
    bool gEnterLock = false;       // Enter debounce, released by Timer10
    bool gEnterLock2 = false;      // second Enter debounce, released by Timer8
    bool gQuerySent = false;       // a fee query is outstanding: the next reset tick only clears it
    bool gCardPaid = false;        // a card payment settled the amount
    bool gCardReaderBusy = false;  // a code from the serial code reader is being handled
    int16_t gCheckCoinHDCount = 0;  // seconds left in the hardware test
    std::string mLastInput;         // trimmed code of the last fee query
    std::string gVoiceAlias;        // media device name of the sound opened last
    // Background artwork loaded at start-up (picture file paths, empty = none): Left_OBO, OBO_R,
    // Left_900, Money_R.
    std::array<std::string, 4> gBGPic{};

    // Payment and cash state of the cash work, shared with the other subsystems.
    DateTime gLogInDate;           // entry time worked out from the parking minutes
    std::string gLogInTime;        // entry time as the server sent it
    bool gCoinProcessing = false;  // a coin credit is under way; the completion waits a tick
    int16_t gChange100 = 0;        // change plan: hundreds, tens and fives for the hoppers
    int16_t gChange10 = 0;
    int16_t gChange5 = 0;
    bool gChangeDue = false;      // a hopper payout is pending
    int16_t gCF7000Change = 0;    // change handed to the coin changer's payout
    std::string gPayCoinReS;      // last byte from the 10-dollar hopper, two hex digits
    std::string gPayCoin5ReS;     // last byte from the 5-dollar hopper
    bool gStopIPassPoll = false;  // the iPass poll pauses until the next payment
    bool gCardPayStarted = false;
    int32_t gCardPayMoney = 0;  // amount paid by stored-value card
    int16_t gCardPayType = 0;   // card chosen on the touch screen: 0 iPass, 1 EasyCard
    // EasyCard values the start-up leaves for the card requests.
    int16_t gEMLocation1 = 0;
    int16_t gEMLocation2 = 0;
    std::string gEMSerial;
    // The EasyCard reader's last good replies, kept for the sign-on, the authorisation host and
    // the card payment (hex text unless said otherwise; the quota values as decimal text, empty
    // until a sign-on query reply filled them).
    std::string gACL_L;
    std::string gACB_L;
    std::string gACC_L;
    std::string gACCC_L;
    int32_t gROAQ_L = 0;
    std::string gEMCmdName;  // the operation whose reply ChkRet checks
    std::string gEMResetData;
    std::string gEMResetOfflineData;
    std::string gEMSignOnData;
    std::string gPPR_EDCARead_Respone_String;  // the 160-byte card record of the last read
    std::string gEMCardFunction;               // record byte 1 as 8 binary digits
    int32_t gCardAutoLoadValue = 0;
    std::string gEMR6Time;         // when the authorisation request was built, seconds LE
    std::string gEMBlackListName;  // the blacklist file's name, a hex pair per character
    std::string gEMBlackListID;    // the server's blacklist entry, a hex pair per character
    DateTime gEMTxnTime;           // the card read's moment, used by its deduct and lock
    std::string gEMCardNo;         // record bytes 32-38 as they stand

    bool mDebugMode = false;
    std::string mFlashShortPath;  // the Flash folder with a trailing separator, or empty

    // Kiosk window.
    std::string gNRICoinState;  // "Start_Coin", "Stop_Coin", "Payout_Coin", or empty at first
    // The main screen's procedure before the station's own replaced it, and the last key press
    // the keyboard hook saw.
    Kiosk::WindowProcedure gOldWndProc;
    KeyHookEvent gKeyHookStruct;

    // A payment from the fee reply to its acknowledgement, shared by the server link, the
    // customer interface, cash, reporting and the ticket cards.
    bool mFeeReceived = false;    // the server has answered the current ticket query
    bool mPayInfoAck = false;     // the last payment report was acknowledged
    bool gPaySession = false;     // a cash payment is open
    int gCoinTimeLeft = 0;        // seconds left in the payment countdown
    int gCoinHoldOff = 0;         // seconds since the last credit still held off (from 3)
    bool gAskReceipt = false;     // the "-" key now prints the receipt of this payment
    int gBillTimeLeft = 0;        // seconds left on the e-invoice panel
    bool gIPassDeductOK = false;  // the iPass reader deducted in this payment
    // The iPass reader: the steps of its sign-on acknowledged (0-3; 4 marks a blacklist answer
    // seen by the card flow), the status of the last reply not accepted, the data of the
    // sign-on's fourth reply, and whether the status looked up last was a failed card write.
    std::array<bool, 5> gIPassInitStep{};
    std::string gIPassStatus;
    std::string gIPassStep4Data;
    bool gIPassWriteError = false;
    std::string gIPassLogAck;        // key of the iPass log row the server confirmed last
    int16_t gShowIPassMsgCount = 0;  // seconds the card result stays on the touch panel
    int32_t gD3000Handle = 0;        // the card intake module, 0 while not open
    bool gD3000Busy = false;         // a ticket of this payment is held in the intake module
    bool gM1Busy = false;            // a ticket of this payment is held in the ticket slot

    // Touch keypad screen and operator codes.
    bool gStopCard = false;        // the card payment was cancelled (or cash came in)
    int32_t gEMAutoLoadQuota = 0;  // EasyCard autoload quota left, shown on the settings screen
    bool gForcePrintBill = false;  // the receipt printer may print a zero amount once
    // Receipt data for a later print of the old invoice: the amount and the buyer's tax number.
    std::array<std::string, 2> gOldInvoice{};
};

}  // namespace ps
