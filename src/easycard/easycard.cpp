#include "easycard/easycard.h"

#include "core/station.h"

namespace ps {}  // namespace ps
