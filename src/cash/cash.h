// Cash handling: acceptors, countdown, completion, change and coin counters.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/subsystem.h"
#include "platform/serial_port.h"

namespace ps {

class Cash : public Subsystem {
  public:
    using Subsystem::Subsystem;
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

    // Used by the kiosk window and the shut-down; filled by its owner.
    // One coin of the NRI coin validator, in whole dollars, credited to the payment.
    void NRI_Coin_Process(int16_t value);
    // The NRI validator's tube counts into Label71.
    void NRI_GetCoinCount();
    // The serial coin acceptor.
    SerialPort& MSComm1();

  private:
    uint8_t mBillChannelMask = 0;
    std::unique_ptr<SerialPort> mscomm1_;
};

}  // namespace ps
