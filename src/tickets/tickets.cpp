#include "tickets/tickets.h"

#include "core/station.h"

namespace ps {

// Ticket operations the server link calls; filled by the ticket-card work.
void Tickets::EjectCardFront() {}
void Tickets::CaptureCardOut() {}
void Tickets::EnableTimer30() {}

}  // namespace ps
