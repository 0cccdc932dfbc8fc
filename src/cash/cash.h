// Cash handling: acceptors, countdown, completion, change and coin counters.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/subsystem.h"
#include "platform/event_loop.h"
#include "platform/serial_port.h"
#include "server/server_command.h"

namespace ps {

class Cash : public Subsystem {
  public:
    using Subsystem::Subsystem;
    ~Cash() override;
    void ClearCoinWarningState();
    // Acceptance on ("91") or off ("92") for the acceptors of each family.
    void SendCom(const std::string& command);
    void SendCom2(const std::string& command);
    void SendCom3(const std::string& command);
    // The note channels switched on by the settings, as the byte the note-acceptance command
    // carries: 1, 2, 4, 8 and 16 for the 100, 200, 500, 1000 and 2000 dollar channels.
    uint8_t BillChannelMask();
    uint8_t billChannelMask() const { return mBillChannelMask; }

    bool mCoinStop = false;  // cash intake closed

    // Used by server link; filled by its owner.
    void cmdStartPay(const ServerCommand& c);
    void cmdRemotePayCoin(const ServerCommand& c);
    // Timer_CoinWarning on (60 s): it counts mCoinWarnHold down and then frees the warning.
    void StartTimer_CoinWarning();
    int16_t mCoinWarnHold = 0;   // minutes left in the hold of the low-tube warning
    bool mCoinWarnSent = false;  // the low-tube warning went out in this hold

    // Used by the customer interface; filled by its owner.
    SerialPort& MSComm15();      // power line of the integrated coin acceptor
    SerialPort& MSComm17();      // the coin changer
    Timer& Timer2();             // the payment countdown
    Timer& Timer13();            // switches the integrated coin acceptor off once no change is due
    Timer& Timer_CheckCoinHD();  // the hardware test's countdown; running while the test is on

    // Used by the kiosk window and the shut-down; filled by its owner.
    // One coin of the NRI coin validator, in whole dollars, credited to the payment.
    void NRI_Coin_Process(int16_t value);
    // The NRI validator's tube counts into Label71.
    void NRI_GetCoinCount();
    // The 10-dollar coin acceptor.
    SerialPort& MSComm1();

  private:
    uint8_t mBillChannelMask = 0;
    std::unique_ptr<SerialPort> mscomm1_, mscomm15_, mscomm17_;
    std::unique_ptr<Timer> timer2_, timer13_, timerCheckCoinHD_;
};

}  // namespace ps
