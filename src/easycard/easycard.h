// The EasyCard reader and its authorisation host.
#pragma once

#include <memory>

#include "core/subsystem.h"
#include "platform/event_loop.h"
#include "server/server_command.h"

namespace ps {

class EasyCard : public Subsystem {
  public:
    using Subsystem::Subsystem;

    // Used by server link; filled by its owner.
    void cmdEMBLUserRespone(const ServerCommand& c);
    ~EasyCard() override;

    // Used by the payment close; filled by its owner.
    Timer& Timer_SearchEM();  // card search during a payment

  private:
    std::unique_ptr<Timer> timerSearchEM_;
};

}  // namespace ps
