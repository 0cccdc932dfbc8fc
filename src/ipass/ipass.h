// The iPass reader, the stored-value logs and the credit-card terminal.
#pragma once

#include "core/subsystem.h"
#include "server/server_command.h"

namespace ps {

class IPass : public Subsystem {
public:
    using Subsystem::Subsystem;

    // Used by server link; filled by its owner.
    void cmdIPassBLUserRespone(const ServerCommand& c);
    void cmdRevIPassSuccess(const ServerCommand& c);
    void cmdGetIPassLog(const ServerCommand& c);
    // The idle iPass polling: Timer31 on.
    void EnableTimer31();
};

}  // namespace ps
