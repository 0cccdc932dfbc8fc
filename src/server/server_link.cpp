#include "server/server_link.h"

#include "core/station.h"

namespace ps {

void ServerLink::SetTimerIntervals() {}

void ServerLink::ShowIdlePrompt() {}

void ServerLink::SetWindowCaption() {}

void ServerLink::ConnectServerAndListen() {}

void ServerLink::ConnectSecondHost() {}

void ServerLink::SendCheckInvoiceSN() {}

}  // namespace ps
