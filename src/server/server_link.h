// The links to the central server and the second host: connections, dispatcher, heartbeat.
#pragma once

#include "core/subsystem.h"

namespace ps {

class ServerLink : public Subsystem {
public:
    using Subsystem::Subsystem;
    void SetTimerIntervals();
    void ShowIdlePrompt();
    void SetWindowCaption();
    void ConnectServerAndListen();
    void ConnectSecondHost();
    void SendCheckInvoiceSN();
};

}  // namespace ps
