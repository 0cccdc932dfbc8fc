// Cash handling: acceptors, countdown, completion, change and coin counters.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/subsystem.h"
#include "platform/event_loop.h"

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

    // Used by the customer interface; filled by its owner.
    // The hardware test's one-second countdown; running while the test is on.
    Timer& Timer_CheckCoinHD();

private:
    uint8_t mBillChannelMask = 0;
    std::unique_ptr<Timer> timerCheckCoinHD_;
};

}  // namespace ps
