// Payment reports to the server, their acknowledgement watchdog and the ReSend store.
#pragma once

#include "core/subsystem.h"

namespace ps {

class Reporting : public Subsystem {
  public:
    using Subsystem::Subsystem;

    // One report per payment means; each runs once per payment (the tag of Lab_ID).
    void SendPayInfoCash();

    // Used by cash and core (serial devices at start-up); filled by its owner.
    void SendPayInfoIPass();
    void SendPayInfoEasyCard();
};

}  // namespace ps
