#include "settings/settings_screen.h"

#include "core/station.h"

namespace ps {}  // namespace ps
