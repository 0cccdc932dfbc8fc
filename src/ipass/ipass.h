// The iPass reader, the stored-value logs and the credit-card terminal.
#pragma once

#include <memory>

#include "core/subsystem.h"
#include "platform/event_loop.h"

namespace ps {

class IPass : public Subsystem {
public:
    using Subsystem::Subsystem;

    // Used by the customer interface; filled by its owner.
    // The idle iPass polling loop.
    Timer& Timer31();

private:
    std::unique_ptr<Timer> timer31_;
};

}  // namespace ps
