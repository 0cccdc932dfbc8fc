// Entrance ticket cards: slot, intake module, contactless reader and discount cards.
#pragma once

#include "core/subsystem.h"

namespace ps {

class Tickets : public Subsystem {
public:
    using Subsystem::Subsystem;

    // Used by server link; filled by its owner.
    void EjectCardFront();
    void CaptureCardOut();
    // The automatic ticket search: Timer30 at 5000 ms when it is not running, then on.
    void EnableTimer30();
};

}  // namespace ps
