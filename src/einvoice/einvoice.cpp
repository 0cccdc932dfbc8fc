#include "einvoice/einvoice.h"

#include "core/station.h"

namespace ps {}  // namespace ps
