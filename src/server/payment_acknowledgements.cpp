// The payment results "RePayInfo" and "RePayInfoMifare" that close a payment.
#include "server/server_link.h"

namespace ps {

// Filled by the payment-close work.
void ServerLink::cmdRePayInfo(const ServerCommand&) {}
void ServerLink::cmdRePayInfoMifare(const ServerCommand&) {}

}  // namespace ps
