// Entrance ticket cards: slot, intake module, contactless reader and discount cards.
#pragma once

#include "core/subsystem.h"

namespace ps {

class Tickets : public Subsystem {
public:
    using Subsystem::Subsystem;

    // Used by payment reporting; filled by its owner.
    void CloseC310Reader();
    void FinishTicketCard();
    bool IsM1PortOpen() const;
    int mC310Handle = 0;  // motorised discount-card reader, 0 = not open
};

}  // namespace ps
