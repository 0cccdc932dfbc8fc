#include "ipass/ipass.h"

#include "core/station.h"

namespace ps {}  // namespace ps
