// The customer interface: key input, messages, voices, idle and payment screens.
#pragma once

#include "core/subsystem.h"

namespace ps {

class CustomerInterface : public Subsystem {
public:
    using Subsystem::Subsystem;
};

}  // namespace ps
