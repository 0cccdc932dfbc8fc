// The idle prompt line under the welcome text: chosen by the advert mode, touch operation and
// the entry medium (ticket module, ticket slot, contactless entry-card reader, input layout).
#pragma once

#include <string_view>

#include "core/settings.h"

namespace ps {

// The prompt for these settings; empty when the combination appends none (a port number above
// 1, or both the ticket module and the slot set).
std::string_view IdlePromptLine(const Settings& s, bool oboInputVisible);

}  // namespace ps
