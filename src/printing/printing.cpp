#include "printing/printing.h"

#include "core/station.h"

namespace ps {}  // namespace ps
