// The EasyCard reader and its authorisation host.
#pragma once

#include "core/subsystem.h"
#include "server/server_command.h"

namespace ps {

class EasyCard : public Subsystem {
public:
    using Subsystem::Subsystem;

    // Used by server link; filled by its owner.
    void cmdEMBLUserRespone(const ServerCommand& c);
};

}  // namespace ps
