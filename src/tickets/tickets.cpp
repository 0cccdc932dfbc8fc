#include "tickets/tickets.h"

#include "core/station.h"

namespace ps {}  // namespace ps
