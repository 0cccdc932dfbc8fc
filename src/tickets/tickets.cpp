#include "tickets/tickets.h"

#include "core/station.h"

namespace ps {

// Used by payment reporting; filled by the ticket-card work, harmless until then.
void Tickets::CloseC310Reader() {}
void Tickets::FinishTicketCard() {}
bool Tickets::IsM1PortOpen() const {
    return false;
}

}  // namespace ps
