// The daily payment logs of the PayLog folder.
#pragma once

#include "core/subsystem.h"

namespace ps {

class PaymentLogs : public Subsystem {
public:
    using Subsystem::Subsystem;
};

}  // namespace ps
