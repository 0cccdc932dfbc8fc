// The EasyCard reader and its authorisation host.
#pragma once

#include <cstdint>
#include <memory>

#include "station/subsystem.h"
#include "platform/event_loop.h"
#include "platform/serial_port.h"
#include "server/server_command.h"

namespace ps {

class EasyCard : public Subsystem {
  public:
    using Subsystem::Subsystem;

    // Used by cash and core (serial devices at start-up); filled by its owner.
    int16_t mEMRetryCount = 0;
    SerialPort& MSComm_EM();  // EasyCard reader
    // Reader sign-on at start-up: each true when the reader reported success.
    bool EMReader_OffLine();
    bool EMReader_SignOnQuery();
    bool EMReader_ReSet();
    void SendR6Request();

    // Used by server link; filled by its owner.
    void cmdEMBLUserRespone(const ServerCommand& c);
    ~EasyCard() override;

    // Used by the payment close; filled by its owner.
    Timer& Timer_SearchEM();  // card search during a payment

    // Used by the kiosk window; filled by its owner.
    // Finds the EasyCard blacklist file of the central management system.
    void LoadEMBlackListName();

  private:
    std::unique_ptr<SerialPort> mscommEM_;
    std::unique_ptr<Timer> timerSearchEM_;
};

}  // namespace ps
