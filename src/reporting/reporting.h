// Payment reports to the server, their acknowledgement watchdog and the ReSend store.
#pragma once

#include "core/subsystem.h"

namespace ps {

class Reporting : public Subsystem {
  public:
    using Subsystem::Subsystem;

    // One report per payment means; each runs once per payment (the tag of Lab_ID).
    void SendPayInfoCash();
};

}  // namespace ps
