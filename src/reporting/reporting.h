// Payment reports to the server, their acknowledgement watchdog and the ReSend store.
#pragma once

#include "core/subsystem.h"

namespace ps {

class Reporting : public Subsystem {
public:
    using Subsystem::Subsystem;
};

}  // namespace ps
